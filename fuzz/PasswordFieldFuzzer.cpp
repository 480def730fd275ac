// libFuzzer target for the password field of the project file and the last-job file. The input
// is read as a stored field (the line's text, as the files give it), which decodes to some
// password whatever it holds, and taken as a password, which encodes to a field of one line
// that decodes back to it. The scrambler and the Base64 text undo themselves on the raw bytes,
// under the installation's key and under one taken from the input.
#include "FuzzSupport.h"

#include "storage/EncryptIt.h"
#include "storage/PasswordField.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes = inputBytes(data, size);
    const QString text = QString::fromUtf8(bytes);

    // As a stored field: whatever it decodes to is a password that survives the next save.
    const QString decoded = DecodePasswordField(text);
    FUZZ_REQUIRE(DecodePasswordField(EncodePasswordField(decoded)) == decoded);

    // As a typed password.
    const QString field = EncodePasswordField(text);
    FUZZ_REQUIRE(!field.contains(QChar(0)) && !field.contains(QLatin1Char('\r')) &&
                 !field.contains(QLatin1Char('\n')));
    FUZZ_REQUIRE(DecodePasswordField(field) == text);

    // The raw bytes, under both keys.
    const quint16 inputKey = size >= 2 ? quint16(data[0] << 8 | data[1]) : quint16(size);
    for (const quint16 key : {ScrambleKey(), inputKey}) {
        const QByteArray scrambled = Encrypt(bytes, key);
        FUZZ_REQUIRE(scrambled.size() == bytes.size());
        FUZZ_REQUIRE(Decrypt(scrambled, key) == bytes);
        FUZZ_REQUIRE(fromBase64Field(toBase64Field(scrambled)) == scrambled);
    }
    return 0;
}
