/*
 * Feeds sequences of server answers to a ValidatorTrust and checks when it stops trusting a
 * validator, when it calls the file changed and which note it gives. Both tests are tables whose
 * rows each get a fresh trust, since its verdicts build up over the answers it has seen. Each
 * answer takes a stamp from asked() and hands it to saw() with the recorded identity. The first
 * test turns every result into one letter and compares the string, and the second drives the trust
 * to distrust and compares the text.
 */
#include "engine/evidence/ValidatorTrust.h"
#include "IdentitySupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The first argument is -1 for every answer, so the answers in a row differ only in their
// validators. Leaving out lastModified gives an answer without that validator.
ResourceIdentity answer(QByteArray etag, QByteArray lastModified = {}) {
    return identity(-1, std::move(etag), std::move(lastModified));
}

// One answer in the order they come: its validators, and whether its request went out before
// any of the answers before it came (a part under way).
struct Seen {
    ResourceIdentity identity;
    bool early = false;
};

} // namespace

// Answers in the order they come, and what each one tells: '.' nothing yet, 'e' (ETag), 'l'
// (Last-Modified), 'b' (both) the trust ends, 'C' the new ETag stayed and the file changed. A
// value is a node's only once a known value comes back after it; each known value back after
// another is a flip.
TEST(ValidatorTrust, AValueIsANodesOnlyWhenAKnownValueComesBackAfterIt) {
    // Every row is measured against this one identity, so "a" and Monday count as known from the
    // start. In b, a, b, a the first b is new, then a, b and a each come back: three flips, and
    // the fourth answer gives 'e'.
    const ResourceIdentity recorded = identity(100, "\"a\"", Monday);
    const Seen a{answer("\"a\"")}, b{answer("\"b\"")}, c{answer("\"c\"")}, d{answer("\"d\"")};
    const Seen early{answer("\"a\""), true};
    const struct {
        const char *what;
        std::vector<Seen> answers;
        const char *tells;
        // The values accepted besides the recorded ones, after the row's last answer: "a" is never
        // listed, though it flips as well.
        AcceptedValidators after;
        // True where the row ends with a new ETag that has not come back after another value; it
        // stays true even when the last answer gave 'C'.
        bool undecided = false;
    } cases[] = {
        {"two nodes in turn", {b, a, b, a, b}, "...e.", {{"\"b\""}, {}}},
        {"the weak form of a node's ETag is that ETag",
         {b, a, Seen{answer("W/\"b\"")}, a},
         "...e",
         {{"\"b\""}, {}}},
        {"two flips keep the trust", {b, a, b}, "...", {}},
        {"three nodes, every value kept, one more after the trust ended",
         {b, c, a, b, a, d, a},
         "....e..",
         {{"\"b\"", "\"c\"", "\"d\""}, {}}},
        {"both at once",
         {Seen{answer("\"b\"", Tuesday)}, Seen{answer("\"a\"", Monday)},
          Seen{answer("\"b\"", Tuesday)}, Seen{answer("\"a\"", Monday)}},
         "...b",
         {{"\"b\""}, {Tuesday}}},
        {"the recorded values, or none, are no flip", {a, Seen{answer({})}, a}, "...", {}},
        {"a new value that stays is a changed file", {b, b, b, b, b, b}, ".....C", {}, true},
        {"a new value still waits for its verdict", {b, b, b}, "...", {}, true},
        {"answers under way when the new value came do not bring the old one back",
         {b, early, b, early, b, b, b, b},
         ".......C",
         {},
         true},
        {"new values that only follow each other are no nodes'",
         {b, c, b, c, b, c},
         ".....C",
         {},
         true},
        {"a third value after the trust ended, staying",
         {b, a, b, a, c, c, c, c, c, c},
         "...e.....C",
         {{"\"b\""}, {}},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ValidatorTrust trust;
        // Taken before the first answer, so a request with this stamp went out before b was seen.
        // An "a" answering it proves no return to the old value: the row with two such answers
        // still reaches 'C' at its sixth b.
        const ValidatorTrust::Stamp underWay = trust.asked();
        std::string tells;
        for (const Seen &seen : c.answers) {
            // Asking right before saw() puts the request after all earlier answers, which lets a
            // known value count as a flip.
            const auto asked = seen.early ? underWay : trust.asked();
            const auto sighting = trust.saw(recorded, seen.identity, asked);
            const bool etag = sighting.ended.testFlag(Discrepancy::ETag);
            const bool lastModified = sighting.ended.testFlag(Discrepancy::LastModified);
            // The change is tested first, so 'C' wins over a trust that ends with the same answer.
            tells += sighting.changed.testFlag(Discrepancy::ETag) ? 'C'
                     : etag && lastModified                       ? 'b'
                     : etag                                       ? 'e'
                     : lastModified                               ? 'l'
                                                                  : '.';
        }
        EXPECT_EQ(tells, c.tells);
        EXPECT_EQ(trust.accepted(), c.after);
        // The whole set is compared, so a row with true needs the ETag undecided and nothing else.
        EXPECT_EQ(trust.undecided() == Discrepancies(Discrepancy::ETag), c.undecided);
    }
}

// The note says exactly what is still checked: a validator the server never sent is not named,
// and with none left the samples on their schedule are.
TEST(ValidatorTrust, TheNoteNamesWhatIsStillChecked) {
    const auto distrusted = [](const ResourceIdentity &recorded, const ResourceIdentity &flips) {
        ValidatorTrust trust;
        // The first answer brings a new value and is no flip; each later one is. The one extra
        // round therefore makes exactly FlipsToDistrust flips.
        for (int i = 0; i < ValidatorTrust::FlipsToDistrust + 1; ++i)
            trust.saw(recorded, i % 2 == 0 ? flips : recorded, trust.asked());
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
        // Passed to distrustText as the row has it, because distrusted drops what saw() returns;
        // noneLeft is answered from the trust's own state.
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
