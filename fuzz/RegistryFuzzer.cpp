// libFuzzer target for the registry text (the window position's store): any bytes parse to
// keys without a crash, since lines that are not understood are skipped; the keys they give are
// written as the store writes them and read back as the same keys and values. The text names
// every key with its values, so the same keys give the same text and the texts are compared.
#include "FuzzSupport.h"

#include "storage/RegistryText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray text = serializeRegistry(parseRegistry(inputBytes(data, size)));
    FUZZ_REQUIRE(serializeRegistry(parseRegistry(text)) == text);
    return 0;
}
