#include "engine/evidence/EvidencePolicy.h"
#include "IdentitySupport.h"
#include "LookSupport.h"
#include "engine/job/PlanGrowth.h"
#include "engine/plan/PartPlan.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Kind = EvidencePolicy::Step::Kind;
using LookKind = EvidencePolicy::Look::Kind;

IdentityMismatch differing(Discrepancies what, QByteArray etag = {}) {
    return {what, QStringLiteral("Grund"), std::move(etag), {}};
}

// A job of 1 MB parts whose first `complete` parts are on disk, with the recorded identity.
struct PolicyRig {
    explicit PolicyRig(int partCount, int complete, ResourceIdentity recorded = {}) {
        job.entries.outputFile = dir.file(QStringLiteral("out.bin"));
        job.PartSizeMB = 1;
        job.identity = std::move(recorded);
        job.size = job.identity.size;
        QDir().mkpath(partFolderOf(job.entries.outputFile));
        setParts(partCount, complete);
    }
    // The queue holds `partCount` parts, the first `complete` of them on disk (`lastBytes` in the
    // last one).
    void setParts(int partCount, int complete, qint64 lastBytes = MB) {
        for (int part = 0; part < complete; ++part)
            writePart(part, part == complete - 1 ? lastBytes : MB);
        queue.reset(partCount, complete);
    }
    void writePart(int part, qint64 bytes = MB) const {
        QFile file(partFile(part));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(bytes, quint32(part + 1)));
    }
    QString partFile(int part) const {
        return partFileOf(partFolderOf(job.entries.outputFile), QString::number(part + 1));
    }
    // A look that finds the recorded resource, its validators and its bytes.
    FreshLook::Result same() const {
        return lookResult(FreshLook::Verdict::Same, {}, true, job.identity);
    }

    TempDir dir;
    DownloadJob job;
    std::int64_t now = 0;
    PartQueue queue{[this] { return now; }};
    EvidencePolicy policy{job, queue, [this] { return now; }};
};

} // namespace

// Which slot a look goes over: the other slot's path first, the slot whose answer differed when
// the other one is taken; none while both carry work or rest.
TEST(EvidencePolicyTest, ALookGoesOverTheOtherSlotFirst) {
    enum class Other { Free, Busy, PartInFlight, Resting };
    const struct {
        const char *what;
        int differedOn;
        Other other;
        bool sameBusy;
        int expected; // -1: no look now
    } cases[] = {
        {"slot 1 differed: slot 2 looks", 0, Other::Free, false, 1},
        {"slot 2 differed: slot 1 looks", 1, Other::Free, false, 0},
        {"the other slot carries a worker", 0, Other::Busy, false, 0},
        {"the other slot has a part in flight", 0, Other::PartInFlight, false, 0},
        {"the other slot's path rests", 1, Other::Resting, false, 1},
        {"both are taken", 0, Other::Busy, true, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PolicyRig rig(4, 2);
        const int other = 1 - c.differedOn;
        rig.policy.answerDiffered(c.differedOn, differing(Discrepancy::ETag));
        if (c.other == Other::PartInFlight)
            rig.queue.handOut({other, 2});
        if (c.other == Other::Resting)
            rig.queue.failed(other,
                             {PartQueue::FailureKind::Path, std::nullopt, QStringLiteral("weg")});
        std::array<bool, 2> free{true, true};
        free[other] = c.other != Other::Busy;
        free[c.differedOn] = !c.sameBusy;

        const auto look = rig.policy.next(free);
        ASSERT_EQ(look.has_value(), c.expected >= 0);
        EXPECT_TRUE(rig.policy.lookPending());
        if (look) {
            EXPECT_EQ(look->kind, LookKind::Sample);
            EXPECT_EQ(look->slot, c.expected);
            // No second look while this one runs.
            EXPECT_FALSE(rig.policy.next({true, true}));
        }
    }
}

// Which bytes a look compares: after a differing answer the end of the last complete part, then
// (a validator alone differed) the start of the first part, or of the last complete one when the
// first is not on disk; a look on the schedule starts at the first part. A part on disk that is
// not what it was is fetched again instead, and with nothing on disk the question closes.
TEST(EvidencePolicyTest, TheSampleComesFromTheCompletePartsOnDiskWhenTheyAreIntact) {
    const FreshLook::Result etagOnly =
        lookResult(FreshLook::Verdict::Changed, Discrepancy::ETag, true);
    {
        SCOPED_TRACE("parts 1 and 2 complete");
        PolicyRig rig(4, 2);
        rig.policy.answerDiffered(0, differing(Discrepancy::ETag));
        const auto first = rig.policy.next({true, true});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->sample.file, rig.partFile(1));
        EXPECT_EQ(first->sample.first, 2 * MB - ByteSample::DefaultBytes);
        EXPECT_EQ(first->sample.length, ByteSample::DefaultBytes);
        EXPECT_EQ(rig.policy.sampleLooked(first->slot, etagOnly).kind, Kind::None);
        const auto second = rig.policy.next({true, true});
        ASSERT_TRUE(second);
        EXPECT_EQ(second->sample.file, rig.partFile(0));
        EXPECT_EQ(second->sample.first, 0);
    }
    {
        SCOPED_TRACE("only part 3 complete");
        PolicyRig rig(4, 0);
        rig.writePart(2);
        // Part 1 in transfer over slot 1, part 2 waiting again, part 3 complete.
        rig.queue.handOut({0, 0});
        rig.queue.handOut({1, 1});
        rig.queue.failed(1, {PartQueue::FailureKind::Path, std::nullopt, QString()});
        rig.queue.handOut({1, 2});
        rig.queue.succeeded(1);
        rig.policy.answerDiffered(1, differing(Discrepancy::ETag));
        const auto first = rig.policy.next({true, true});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->sample.file, rig.partFile(2));
        rig.policy.sampleLooked(first->slot, etagOnly);
        const auto second = rig.policy.next({true, true});
        ASSERT_TRUE(second);
        EXPECT_EQ(second->sample.file, rig.partFile(2));
        EXPECT_EQ(second->sample.first, 2 * MB);
    }
    {
        SCOPED_TRACE("nothing complete");
        PolicyRig rig(4, 0);
        rig.policy.answerDiffered(0, differing(Discrepancy::ETag));
        EXPECT_FALSE(rig.policy.next({true, true}));
        EXPECT_FALSE(rig.policy.lookPending());
    }
    const struct {
        const char *what;
        std::function<void(PolicyRig &)> damage;
        LookKind expected;
    } disks[] = {
        {"an intact part is sampled", [](PolicyRig &) {}, LookKind::Sample},
        {"a part one byte short is fetched again",
         [](PolicyRig &rig) { QFile::resize(rig.partFile(1), MB - 1); }, LookKind::Refetch},
        {"a missing part is fetched again", [](PolicyRig &rig) { QFile::remove(rig.partFile(1)); },
         LookKind::Refetch},
        {"a part whose bytes changed on disk is fetched again",
         [](PolicyRig &rig) {
             QFile file(rig.partFile(1));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(MB - 10);
             file.write("beschädigt");
         },
         LookKind::Refetch},
    };
    for (const auto &c : disks) {
        SCOPED_TRACE(c.what);
        PolicyRig rig(4, 2);
        rig.policy.partComplete(1, *PartDigest::of(rig.partFile(1)));
        c.damage(rig);
        rig.policy.answerDiffered(0, differing(Discrepancy::Body));
        const auto look = rig.policy.next({true, true});
        ASSERT_TRUE(look);
        EXPECT_EQ(look->kind, c.expected);
        EXPECT_EQ(look->part, 1);
        // The question stays open for a look at the parts that are intact.
        EXPECT_TRUE(rig.policy.lookPending());
    }
}

// What a finished look means after an answer that differed, and what its end asks of the one
// who runs it. A look without a verdict is taken again over the other path, four at most.
TEST(EvidencePolicyTest, ALookDecidesTheQuestionOfADifferingAnswer) {
    const ResourceIdentity recorded = identity(4 * MB, ResourceOptions::etagOf(1));
    const ResourceIdentity other = identity(4 * MB, ResourceOptions::etagOf(2));
    const FreshLook::Result same = lookResult(FreshLook::Verdict::Same, {}, true, recorded);
    const FreshLook::Result bytesDiffer = lookResult(
        FreshLook::Verdict::Changed, Discrepancy::ETag | Discrepancy::Body, false, other);
    const FreshLook::Result etagOnly =
        lookResult(FreshLook::Verdict::Changed, Discrepancy::ETag, true, other);
    const FreshLook::Result unknown = lookResult(FreshLook::Verdict::Unknown);
    const QString stayed = QStringLiteral("ETag \"v2\" statt \"v1\" in 6 Antworten nacheinander");
    const struct {
        const char *what;
        std::vector<FreshLook::Result> looks;
        std::vector<Kind> steps;
        std::vector<int> overSlots;
        bool pendingAfter;
        QString detail = QStringLiteral("Grund");
    } cases[] = {
        {"the same file closes the question", {same}, {Kind::None}, {1}, false},
        {"other bytes are a change", {bytesDiffer}, {Kind::Changed}, {1}, false},
        {"no verdict keeps the question open, the other path looks again",
         {unknown, same},
         {Kind::PathFailed, Kind::None},
         {1, 0},
         false},
        {"an ETag alone with the same bytes looks again, and the recorded one back is a flip",
         {etagOnly, same},
         {Kind::None, Kind::None},
         {1, 0},
         false},
        {"the new ETag staying is a change, however many samples agree",
         {etagOnly, etagOnly, etagOnly, etagOnly, etagOnly},
         {Kind::None, Kind::None, Kind::None, Kind::None, Kind::Changed},
         {1, 0, 1, 0, 1},
         false,
         stayed},
        {"an ETag alone, then other bytes elsewhere, is a change",
         {etagOnly, bytesDiffer},
         {Kind::None, Kind::Changed},
         {1, 0},
         false},
        {"four looks without a verdict end the asking",
         {unknown, unknown, unknown, unknown},
         {Kind::PathFailed, Kind::PathFailed, Kind::PathFailed, Kind::Undecided},
         {1, 0, 1, 0},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PolicyRig rig(4, 2, recorded);
        rig.policy.answerDiffered(0, differing(Discrepancy::ETag, ResourceOptions::etagOf(2)));
        EvidencePolicy::Step step;
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            const auto look = rig.policy.next({true, true});
            ASSERT_TRUE(look) << i;
            EXPECT_EQ(look->slot, c.overSlots[i]) << i;
            step = rig.policy.sampleLooked(look->slot, c.looks[i]);
            EXPECT_EQ(step.kind, c.steps[i]) << i;
        }
        EXPECT_EQ(rig.policy.lookPending(), c.pendingAfter);
        if (step.kind == Kind::Changed) {
            EXPECT_TRUE(step.text.startsWith(
                QStringLiteral("Die Datei auf dem Server hat sich geändert (%1)").arg(c.detail)))
                << step.text.toStdString();
        }
        if (step.kind == Kind::Undecided) {
            EXPECT_EQ(step.text, QStringLiteral("Die Datei auf dem Server ließ sich nicht prüfen: "
                                                "4 Prüfungen blieben ohne Ergebnis "
                                                "(Downloadthread 2: Grund; Downloadthread 1: "
                                                "Grund; Downloadthread 2: Grund; "
                                                "Downloadthread 1: Grund)"));
        }
    }
}

// A look has a deadline: one that runs past it is to be given up over its slot, and counts as a
// look without a verdict, named as such.
TEST(EvidencePolicyTest, ALookPastItsDeadlineIsGivenUp) {
    PolicyRig rig(4, 2);
    rig.policy.answerDiffered(0, differing(Discrepancy::ETag));
    const auto look = rig.policy.next({true, true});
    ASSERT_TRUE(look);
    rig.now += EvidencePolicy::DefaultLookDeadline.count();
    EXPECT_FALSE(rig.policy.overdueLook());
    rig.now += 1;
    EXPECT_EQ(rig.policy.overdueLook(), look->slot);
    const auto step = rig.policy.sampleLooked(look->slot, lookResult(FreshLook::Verdict::Unknown));
    EXPECT_EQ(step.kind, Kind::PathFailed);
    EXPECT_EQ(step.text,
              QStringLiteral("Prüfung der Datei: keine Antwort innerhalb von 20 Sekunden"));
    EXPECT_FALSE(rig.policy.overdueLook());
    EXPECT_TRUE(rig.policy.lookPending());
}

// A cluster's ETag: each known value back after another is a flip (the look's recorded one
// after the answer's, and the answer's after the look's); the flip that ends the trust says so
// once, and from then on the values seen fit, while a value never seen before is a differing
// answer again.
TEST(EvidencePolicyTest, DistrustIsByValue) {
    const ResourceIdentity recorded = identity(4 * MB, ResourceOptions::etagOf(1), Monday);
    PolicyRig rig(4, 2, recorded);
    QStringList notes;
    for (int question = 1; question <= 3; ++question) {
        const auto answered =
            rig.policy.answerDiffered(0, differing(Discrepancy::ETag, ResourceOptions::etagOf(2)));
        EXPECT_EQ(answered.kind, Kind::None);
        const auto look = rig.policy.next({true, true});
        ASSERT_TRUE(look);
        const auto step = rig.policy.sampleLooked(look->slot, rig.same());
        if (step.kind == Kind::Note)
            notes << step.text;
        // Flips: the first question's look, then both the answer and the look of the second.
        EXPECT_EQ(rig.policy.accepted().etags.isEmpty(), question < 2);
    }
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith(QStringLiteral("ETag wechselt")))
        << notes.first().toStdString();
    EXPECT_EQ(rig.policy.accepted().etags, QList<QByteArray>{ResourceOptions::etagOf(2)});
    EXPECT_TRUE(rig.policy.accepted().lastModified.isEmpty());

    const auto answer = [&](int version) {
        return recorded.mismatchIn(identity(4 * MB, ResourceOptions::etagOf(version), Monday),
                                   rig.policy.accepted());
    };
    EXPECT_FALSE(answer(1));
    EXPECT_FALSE(answer(2));
    ASSERT_TRUE(answer(3));
    EXPECT_EQ(answer(3)->what, Discrepancies(Discrepancy::ETag));
    // Only one validator flips: no sample on a schedule.
    rig.policy.partComplete(2, PartDigest{});
    EXPECT_FALSE(rig.policy.lookPending());
}

namespace {

// One answer the job gets, carrying the ETag "v<version>" over bytes that agree: a part's over
// `slot`, or a fresh look's over the slot the rules pick.
struct Answer {
    enum class Of { Part, Look } of;
    int version = 1;
    int slot = 0;
    // A part asked before any of the answers before it came.
    bool underWay = false;
};

} // namespace

// Answers in the order they come, and what each one tells: a part's fits ('f') or differs
// ('d'), a look's says nothing yet ('.'), the line gets the note that the trust ended ('N'), or
// the file changed ('C'). A new value is a node's only once a known one comes back after it; one
// that stays is a changed file however many samples agree, and the job hears so once.
TEST(EvidencePolicyTest, ANewValidatorValueIsAFlipOnlyWhenAKnownOneComesBack) {
    using Of = Answer::Of;
    const Answer look1{Of::Look, 1}, look2{Of::Look, 2}, look3{Of::Look, 3};
    const Answer part1{Of::Part, 1}, part2{Of::Part, 2}, part3{Of::Part, 3};
    const struct {
        const char *what;
        std::vector<Answer> answers;
        const char *tells;
    } cases[] = {
        {"a cluster whose nodes alternate: the trust ends once, then the node's value fits",
         {part2, look1, part2, look1, Answer{Of::Part, 2, 1}, part1},
         "d.dNff"},
        {"the parts' own answers in turn end the trust too",
         {part2, part1, part2, part1, look1},
         "dfdN."},
        {"a new ETag that stays", {part2, look2, look2, look2, look2, look2}, "d....C"},
        {"a re-deploy, a part under way with the old ETag: a change, said once",
         {part2, Answer{Of::Part, 1, 1, true}, look2, Answer{Of::Part, 2, 1}, look2, look2, part2,
          Answer{Of::Part, 2, 1}},
         "df.d..Cd"},
        {"new ETags that only follow each other",
         {part2, look3, part2, look3, part2, look3},
         "d.d.dC"},
        {"a third ETag after the trust ended differs again, and stays",
         {part2, look1, part2, look1, part3, look3, look3, look3, look3, look3},
         "d.dNd....C"},
        {"a third ETag after the trust ended, a known one back",
         {part2, look1, part2, look1, part3, look2, part3},
         "d.dNd.f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ResourceIdentity recorded = identity(4 * MB, ResourceOptions::etagOf(1));
        PolicyRig rig(4, 2, recorded);
        rig.policy.requestSent(0);
        rig.policy.requestSent(1);
        std::string tells;
        for (const Answer &answer : c.answers) {
            const ResourceIdentity seen = identity(4 * MB, ResourceOptions::etagOf(answer.version));
            const auto mismatch = recorded.mismatchIn(seen, rig.policy.accepted());
            EvidencePolicy::Step step;
            char quiet = '.';
            if (answer.of == Of::Look) {
                const auto look = rig.policy.next({true, true});
                ASSERT_TRUE(look) << tells;
                step = rig.policy.sampleLooked(
                    look->slot,
                    mismatch ? lookResult(FreshLook::Verdict::Changed, mismatch->what, true, seen)
                             : lookResult(FreshLook::Verdict::Same, {}, true, seen));
            } else {
                if (!answer.underWay)
                    rig.policy.requestSent(answer.slot);
                step = mismatch ? rig.policy.answerDiffered(answer.slot, *mismatch)
                                : rig.policy.answerFitted(answer.slot, seen);
                quiet = mismatch ? 'd' : 'f';
            }
            tells += step.kind == Kind::Note      ? 'N'
                     : step.kind == Kind::Changed ? 'C'
                     : step.kind == Kind::None    ? quiet
                                                  : '?';
            if (step.kind == Kind::Changed) {
                EXPECT_EQ(step.text, QStringLiteral("Die Datei auf dem Server hat sich geändert "
                                                    "(ETag \"v%1\" statt \"v1\" in 6 Antworten "
                                                    "nacheinander): die fertigen Teile passen "
                                                    "nicht mehr zu ihr. Bitte den Download neu "
                                                    "starten.")
                                         .arg(answer.version));
            }
        }
        EXPECT_EQ(tells, c.tells);
        // Nothing holds the join: the question was settled, or the job ends.
        EXPECT_FALSE(rig.policy.lookPending());
    }
}

// With every validator the server sends flipping, only bytes tell another file of the same size:
// a sample of the first part every ten parts, and after the last part before the join.
TEST(EvidencePolicyTest, WithEveryValidatorFlippingSamplesGoOutOnASchedule) {
    const struct {
        const char *what;
        ResourceIdentity recorded;
        std::vector<QByteArray> flips; // ETag, then Last-Modified
        bool scheduled;
    } cases[] = {
        {"a server with an ETag only", identity(30 * MB, ResourceOptions::etagOf(1)), {"e"}, true},
        {"both validators flipped",
         identity(30 * MB, ResourceOptions::etagOf(1), Monday),
         {"e", "l"},
         true},
        {"Last-Modified still trusted",
         identity(30 * MB, ResourceOptions::etagOf(1), Monday),
         {"e"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PolicyRig rig(30, 1, c.recorded);
        for (int i = 0; i < ValidatorTrust::FlipsToDistrust; ++i) {
            IdentityMismatch mismatch = differing(Discrepancy::ETag, ResourceOptions::etagOf(2));
            if (c.flips.size() > 1) {
                mismatch.what |= Discrepancy::LastModified;
                mismatch.lastModified = Tuesday;
            }
            rig.policy.answerDiffered(0, mismatch);
            const auto look = rig.policy.next({true, true});
            ASSERT_TRUE(look);
            rig.policy.sampleLooked(look->slot, rig.same());
        }
        ASSERT_FALSE(rig.policy.lookPending());
        for (int part = 1; part < ValidatorTrust::PartsBetweenSamples; ++part)
            rig.policy.partComplete(part, PartDigest{});
        rig.setParts(30, 10);
        EXPECT_FALSE(rig.policy.next({true, true}));
        EXPECT_EQ(rig.policy.lookPending(), c.scheduled);
        rig.policy.partComplete(10, PartDigest{});
        rig.setParts(30, 11);
        const auto look = rig.policy.next({true, true});
        ASSERT_EQ(look.has_value(), c.scheduled);
        if (!look)
            continue;
        EXPECT_EQ(look->sample.file, rig.partFile(0));
        EXPECT_EQ(look->sample.first, 0);
        rig.policy.sampleLooked(look->slot, rig.same());
        EXPECT_FALSE(rig.policy.lookPending());
        // The last part: a sample before the join.
        rig.policy.partComplete(29, PartDigest{});
        rig.setParts(30, 30);
        EXPECT_TRUE(rig.policy.lookPending());
        EXPECT_TRUE(rig.policy.next({true, true}));
    }
}

namespace {

// One step of a plan whose size nobody tells, parts of 1 MB.
struct EndStep {
    enum class What { Full, Short, PastEnd, LookPastEnd, LookPresent, LookFails } what;
    int slot = 0;
    int part = 0;
    // Short: where the range ended (the byte after it); PastEnd: the size named, -1 for none;
    // a look: the byte it must ask for.
    qint64 value = -1;
    // The bytes the complete parts hold before the step.
    qint64 held = 0;
    // What follows.
    bool differs = false;
    int partCount = -1; // the plan after the step; -1: as before
    qint64 size = -1;
    int refetch = -1;
    bool pending = false; // a look at the end is due
};

} // namespace

// An end of a plan without a size is evidence too: a short range or a 416 ends the plan only
// when a second answer agrees (another slot's, or a look at the first byte past it); an end is
// held against the parts on disk, and a single odd one fails like any differing answer.
TEST(EvidencePolicyTest, AnEndOfAPlanWithoutASizeNeedsASecondAnswer) {
    using W = EndStep::What;
    // Three parts are out when the cases begin.
    const struct {
        const char *what;
        std::vector<EndStep> steps;
    } cases[] = {
        {"whole ranges grow the plan", {{W::Full, 0, 2, -1, 2 * MB, false, 5}}},
        {"a short range confirmed by a look past it",
         {{W::Short, 0, 2, 2500000, 2 * MB, false, -1, -1, -1, true},
          {W::LookPastEnd, 1, 0, 2500000, 2500000, false, 3, 2500000}}},
        {"a short range confirmed by the other slot",
         {{W::Short, 0, 2, 2500000, 2 * MB, false, -1, -1, -1, true},
          {W::Short, 1, 2, 2500000, 2 * MB, false, 3, 2500000}}},
        {"the same slot again is no second answer",
         {{W::Short, 0, 2, 2500000, 2 * MB, false, -1, -1, -1, true},
          {W::Short, 0, 2, 2500000, 2 * MB, false, 3, -1, -1, true}}},
        {"one odd short range: the byte past it is there",
         {{W::Short, 0, 2, 2500000, 2 * MB, false, -1, -1, -1, true},
          {W::LookPresent, 1, 0, 2500000, 2500000, false, 3, -1, 2}}},
        {"one odd short range: a whole range goes past it",
         {{W::Short, 0, 2, 2500000, 2 * MB, false, -1, -1, -1, true},
          {W::Full, 1, 3, -1, 2500000, false, 6, -1, 2}}},
        {"a 416 right after a whole part, confirmed by the look",
         {{W::PastEnd, 0, 2, -1, 2 * MB, false, -1, -1, -1, true},
          {W::LookPastEnd, 1, 0, 2 * MB, 2 * MB, false, 2, 2 * MB}}},
        {"one odd 416: the byte is there",
         {{W::PastEnd, 0, 2, -1, 2 * MB, false, -1, -1, -1, true},
          {W::LookPresent, 1, 0, 2 * MB, 2 * MB, false, 3}}},
        {"a 416 before the part in front of it ends the plan at most there",
         {{W::PastEnd, 1, 2, -1, MB, false, -1, -1, -1, true},
          {W::LookPastEnd, 0, 0, 2 * MB, MB, false, 2},
          {W::Full, 0, 1, -1, MB, false, 2, 2 * MB}}},
        {"a 416 that names the size",
         {{W::PastEnd, 0, 3, 2700000, 2 * MB, false, -1, -1, -1, true},
          {W::LookPastEnd, 1, 0, 2700000, 2 * MB, false, 3, 2700000}}},
        {"a 416 that names a size below the parts on disk",
         {{W::PastEnd, 0, 3, 2500000, 3 * MB, true}}},
        {"a 416 for a part the parts on disk already reach",
         {{W::PastEnd, 0, 2, -1, 3 * MB, true}}},
        {"a short range below the parts on disk", {{W::Short, 0, 1, 1500000, 3 * MB, true}}},
        {"a 416 for the first part is no end", {{W::PastEnd, 0, 0, -1, 0, true}}},
        {"a whole range past a confirmed end",
         {{W::Short, 0, 2, 2500000, 2 * MB, false, -1, -1, -1, true},
          {W::Short, 1, 2, 2500000, 2 * MB, false, 3, 2500000},
          {W::Full, 0, 3, -1, 2500000, true}}},
        {"looks without a verdict end the asking",
         {{W::PastEnd, 0, 2, -1, 2 * MB, false, -1, -1, -1, true},
          {W::LookFails, 1, 0, 2 * MB, 2 * MB, false, -1, -1, -1, true},
          {W::LookFails, 0, 0, 2 * MB, 2 * MB, false, -1, -1, -1, true},
          {W::LookFails, 1, 0, 2 * MB, 2 * MB, false, -1, -1, -1, true},
          {W::LookFails, 0, 0, 2 * MB, 2 * MB, false, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PolicyRig rig(3, 0);
        PlanGrowth growth(rig.job, rig.queue);
        int partCount = 3;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const EndStep &step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            const int complete = int((step.held + MB - 1) / MB);
            rig.setParts(partCount, complete, step.held - qint64(complete - 1) * MB);
            std::optional<IdentityMismatch> differs;
            std::optional<EvidencePolicy::Refetch> refetch;
            std::optional<OpenEndPlan::Decision> plan;
            if (step.what == W::Full || step.what == W::Short || step.what == W::PastEnd) {
                const auto event = step.what == W::Full    ? EvidencePolicy::EndEvent::FullRange
                                   : step.what == W::Short ? EvidencePolicy::EndEvent::ShortRange
                                                           : EvidencePolicy::EndEvent::PastEnd;
                const auto verdict = rig.policy.endAnswer(
                    step.slot, step.part, event, step.what == W::Short ? step.value - 1 : -1,
                    step.what == W::PastEnd ? step.value : -1);
                differs = verdict.differs;
                refetch = verdict.refetch;
                plan = verdict.plan;
            } else {
                const auto look = rig.policy.next({true, true});
                ASSERT_TRUE(look);
                EXPECT_EQ(look->kind, LookKind::End);
                EXPECT_EQ(look->slot, step.slot);
                EXPECT_EQ(look->endAt, step.value);
                FreshLook::EndResult result;
                result.kind = step.what == W::LookPastEnd   ? FreshLook::EndResult::Kind::PastEnd
                              : step.what == W::LookPresent ? FreshLook::EndResult::Kind::Present
                                                            : FreshLook::EndResult::Kind::Unknown;
                result.reason = QStringLiteral("Grund");
                const auto next = rig.policy.endLooked(look->slot, result);
                refetch = next.refetch;
                plan = next.plan;
                EXPECT_EQ(next.kind, step.what == W::LookFails
                                         ? (step.pending ? Kind::PathFailed : Kind::Undecided)
                                         : Kind::None);
            }
            EXPECT_EQ(differs.has_value(), step.differs);
            EXPECT_EQ(refetch ? refetch->part : -1, step.refetch);
            if (plan) {
                growth.follow(*plan);
                partCount = rig.queue.partCount();
            }
            if (step.partCount >= 0) {
                EXPECT_EQ(partCount, step.partCount);
            }
            EXPECT_EQ(plan ? plan->size : -1, step.size);
            EXPECT_EQ(rig.policy.lookPending(), step.pending);
        }
    }
}
