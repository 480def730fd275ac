#include "engine/evidence/ValidatorTrust.h"
#include "IdentitySupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

ResourceIdentity answer(QByteArray etag, QByteArray lastModified = {}) {
    return identity(-1, std::move(etag), std::move(lastModified));
}

} // namespace

// Per fresh look that confirmed the resource: the validators the answers in question carried,
// and which validators that look ends the trust in. The values seen are taken for the resource
// once the trust ends, never before.
TEST(ValidatorTrust, AValidatorThatFlipsIsAcceptedByItsValuesAfterThreeConfirmations) {
    const ResourceIdentity recorded = identity(100, "\"a\"", Monday);
    const Discrepancies etag = Discrepancy::ETag;
    const Discrepancies both = Discrepancy::ETag | Discrepancy::LastModified;
    const Discrepancies none;
    const struct {
        const char *what;
        std::vector<std::pair<QList<ResourceIdentity>, Discrepancies>> looks;
        AcceptedValidators after;
    } cases[] = {
        {"two nodes' ETags",
         {{{answer("\"b\"")}, none}, {{answer("\"b\"")}, none}, {{answer("W/\"b\"")}, etag}},
         {{"\"b\""}, {}}},
        {"three nodes' ETags, every value kept",
         {{{answer("\"b\"")}, none},
          {{answer("\"c\"")}, none},
          {{answer("\"b\""), answer("\"c\"")}, etag},
          {{answer("\"d\"")}, none}},
         {{"\"b\"", "\"c\"", "\"d\""}, {}}},
        {"both at once",
         {{{answer("\"b\"", Tuesday)}, none},
          {{answer("\"b\"", Tuesday)}, none},
          {{answer("\"b\"", Tuesday)}, both}},
         {{"\"b\""}, {Tuesday}}},
        {"the recorded values, or none, are no flip",
         {{{answer("\"a\"", Monday)}, none}, {{answer({})}, none}, {{}, none}},
         {}},
        {"two flips keep the trust", {{{answer("\"b\"")}, none}, {{answer("\"b\"")}, none}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ValidatorTrust trust;
        for (const auto &[seen, ends] : c.looks)
            EXPECT_EQ(trust.confirmed(recorded, seen), ends);
        EXPECT_EQ(trust.accepted(), c.after);
    }
}

// The note says exactly what is still checked: a validator the server never sent is not named,
// and with none left the samples on their schedule are.
TEST(ValidatorTrust, TheNoteNamesWhatIsStillChecked) {
    const auto distrusted = [](const ResourceIdentity &recorded, const ResourceIdentity &flips) {
        ValidatorTrust trust;
        for (int i = 0; i < ValidatorTrust::FlipsToDistrust; ++i)
            trust.confirmed(recorded, {flips});
        return trust;
    };
    const QString flipsOne = QStringLiteral("ETag wechselt zwischen den Antworten des Servers: die "
                                            "schon gesehenen Werte werden nicht mehr verglichen, "
                                            "ein neuer Wert schon; ");
    const QString scheduled = QStringLiteral("Stichproben der fertigen Teile, bei jedem 10. Teil "
                                             "und vor dem Zusammenfügen");
    const struct {
        const char *what;
        ResourceIdentity recorded;
        ResourceIdentity flips;
        Discrepancies ended;
        bool noneLeft;
        QString note;
    } cases[] = {
        {"ETag flips, Last-Modified holds", identity(100, "\"a\"", Monday), answer("\"b\""),
         Discrepancy::ETag, false,
         flipsOne + QStringLiteral("geprüft werden weiter die Größe, Last-Modified und, bei "
                                   "jeder abweichenden Antwort, Stichproben der fertigen Teile")},
        {"ETag flips, no Last-Modified sent", identity(100, "\"a\""), answer("\"b\""),
         Discrepancy::ETag, true,
         flipsOne + QStringLiteral("geprüft werden weiter die Größe und ") + scheduled},
        {"both flip", identity(100, "\"a\"", Monday), answer("\"b\"", Tuesday),
         Discrepancy::ETag | Discrepancy::LastModified, true,
         QStringLiteral("ETag und Last-Modified wechseln zwischen den Antworten des Servers: die "
                        "schon gesehenen Werte werden nicht mehr verglichen, ein neuer Wert schon; "
                        "geprüft werden weiter die Größe und ") +
             scheduled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ValidatorTrust trust = distrusted(c.recorded, c.flips);
        EXPECT_EQ(trust.noneLeft(c.recorded), c.noneLeft);
        EXPECT_EQ(trust.distrustText(c.ended, c.recorded), c.note);
    }
}
