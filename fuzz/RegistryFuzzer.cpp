// libFuzzer target for the registry text (the window position's store): any bytes parse to
// keys without a crash, since lines that are not understood are skipped; the keys they give are
// written as the store writes them and read back as the same keys and values.
#include "FuzzSupport.h"

#include "storage/RegistryText.h"

namespace {

bool sameValue(const RegistryValue &a, const RegistryValue &b) {
    return a.type == b.type && a.dword == b.dword && a.string == b.string;
}

bool sameKeys(const RegistryKeys &a, const RegistryKeys &b) {
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const RegistryKey &other = b[it.key()];
        if (other.path != it->path || other.values.keys() != it->values.keys())
            return false;
        for (auto value = it->values.begin(); value != it->values.end(); ++value) {
            const auto &[name, stored] = other.values[value.key()];
            if (name != value->first || !sameValue(stored, value->second))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const RegistryKeys keys = parseRegistry(inputBytes(data, size));
    const QByteArray text = serializeRegistry(keys);
    const RegistryKeys back = parseRegistry(text);
    FUZZ_REQUIRE(sameKeys(back, keys));
    FUZZ_REQUIRE(serializeRegistry(back) == text);
    return 0;
}
