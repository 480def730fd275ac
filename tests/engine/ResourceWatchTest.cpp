#include "engine/evidence/ResourceWatch.h"

#include "LookSupport.h"

#include <gtest/gtest.h>

namespace {

using Kind = ResourceWatch::Verdict::Kind;

} // namespace

// What a fresh look means after an answer that differed.
TEST(ResourceWatchTest, ALookDecidesTheQuestionOfADifferingAnswer) {
    const FreshLook::Result same = lookResult(FreshLook::Verdict::Same, {}, true);
    const FreshLook::Result bytesDiffer =
        lookResult(FreshLook::Verdict::Changed, Discrepancy::ETag | Discrepancy::Body);
    const FreshLook::Result etagOnly =
        lookResult(FreshLook::Verdict::Changed, Discrepancy::ETag, true);
    const FreshLook::Result unknown = lookResult(FreshLook::Verdict::Unknown);
    // looks and verdicts are paired by index, so both lists of a case need the same length.
    const struct {
        const char *what;
        std::vector<FreshLook::Result> looks;
        std::vector<Kind> verdicts;
        bool openAfter;
    } cases[] = {
        {"the same file closes the question", {same}, {Kind::Same}, false},
        {"other bytes are a change", {bytesDiffer}, {Kind::Changed}, false},
        {"no verdict keeps the question open",
         {unknown, same},
         {Kind::NoVerdict, Kind::Same},
         false},
        {"an ETag alone with the same bytes looks again, and the same bytes again are a flip",
         {etagOnly, etagOnly},
         {Kind::LookAgain, Kind::Same},
         false},
        {"an ETag alone, then other bytes elsewhere, is a change",
         {etagOnly, bytesDiffer},
         {Kind::LookAgain, Kind::Changed},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResourceWatch watch;
        watch.answerDiffered(Discrepancy::ETag);
        int sample = 0;
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            // A look is wanted before each round and no longer once it has started, so two looks
            // can't run for one question.
            ASSERT_TRUE(watch.lookWanted());
            EXPECT_EQ(watch.lookStarted(), sample);
            EXPECT_FALSE(watch.lookWanted());
            const auto verdict = watch.lookEnded(c.looks[i]);
            EXPECT_EQ(verdict.kind, c.verdicts[i]) << i;
            if (verdict.kind == Kind::Changed) {
                EXPECT_TRUE(verdict.text.startsWith(
                    QStringLiteral("Die Datei auf dem Server hat sich geändert (Grund)")));
            }
            // Only LookAgain moves the expected sample from 0 to 1. After NoVerdict the next look
            // must start with sample 0 again.
            sample = verdict.kind == Kind::LookAgain ? 1 : sample;
        }
        EXPECT_EQ(watch.questionOpen(), c.openAfter);
    }
}

// A cluster's ETag: each look that confirms the file after an ETag differed is a flip, and the
// flip that ends the trust says so once.
TEST(ResourceWatchTest, FlipsEndTheTrustInTheValidatorOnce) {
    ResourceWatch watch;
    QStringList notes;
    // Runs one flip past the limit, so a note repeated after the trust has ended would show up in
    // notes.
    for (int flip = 1; flip <= ValidatorTrust::FlipsToDistrust + 1; ++flip) {
        watch.answerDiffered(Discrepancy::ETag | Discrepancy::Body);
        watch.lookStarted();
        const auto verdict = watch.lookEnded(lookResult(FreshLook::Verdict::Same, {}, true));
        ASSERT_EQ(verdict.kind, Kind::Same);
        if (!verdict.text.isEmpty())
            notes << verdict.text;
        // With a limit of 3, ETag is still trusted after flips 1 and 2, and no longer after 3 and
        // 4.
        EXPECT_EQ(watch.trusted().etag, flip < ValidatorTrust::FlipsToDistrust) << flip;
    }
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith(QStringLiteral("ETag wechselt")))
        << notes.first().toStdString();
    // Last-Modified never differed here, so losing the ETag must not cost it its trust.
    EXPECT_TRUE(watch.trusted().lastModified);
}
