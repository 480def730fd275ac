#include "engine/evidence/ValidatorTrust.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <vector>

TEST(ValidatorTrust, AValidatorThatFlipsIsTrustedNoMoreAfterThreeConfirmations) {
    const Discrepancies etag = Discrepancy::ETag;
    const Discrepancies lastModified = Discrepancy::LastModified;
    const Discrepancies both = etag | lastModified;
    const Discrepancies none;
    const struct {
        const char *what;
        // Per fresh look that confirmed the resource: what the single answer differed in, and
        // which validators that look ends the trust in.
        std::vector<std::pair<Discrepancies, Discrepancies>> looks;
        TrustedValidators after;
    } cases[] = {
        {"ETag three times",
         {{etag, none}, {etag, none}, {etag, etag}, {etag, none}},
         {false, true}},
        {"both at once", {{both, none}, {both, none}, {both, both}}, {false, false}},
        {"each counted on its own",
         {{etag, none}, {lastModified, none}, {etag, none}, {lastModified, none}, {etag, etag}},
         {false, true}},
        {"size, range and body are no validators",
         {{Discrepancy::Size, none},
          {Discrepancy::RangeStart, none},
          {Discrepancy::Body, none},
          {Discrepancy::Size | Discrepancy::Body, none}},
         {true, true}},
        {"two flips keep the trust", {{etag, none}, {etag, none}}, {true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ValidatorTrust trust;
        for (const auto &[differed, ends] : c.looks)
            EXPECT_EQ(trust.confirmedAfter(differed), ends);
        EXPECT_EQ(trust.trusted(), c.after);
    }
}

TEST(ValidatorTrust, TheNoteNamesWhatIsStillChecked) {
    EXPECT_EQ(ValidatorTrust::distrustText(Discrepancy::ETag, {false, true}),
              QStringLiteral("ETag wechselt zwischen den Antworten des Servers und wird nicht "
                             "mehr verglichen; geprüft werden weiter die Größe, Last-Modified "
                             "und Stichproben der fertigen Teile"));
    EXPECT_EQ(
        ValidatorTrust::distrustText(Discrepancy::ETag | Discrepancy::LastModified, {false, false}),
        QStringLiteral("ETag und Last-Modified wechseln zwischen den Antworten des Servers "
                       "und werden nicht mehr verglichen; geprüft werden weiter die Größe "
                       "und Stichproben der fertigen Teile"));
}
