/*
 * Holds the served file as a list of versions, of which the last one is answered, and builds the
 * response options from it for each connection. A change appends a version and removes none, so an
 * output finished on older bytes still finds its match. One mutex guards the list and the
 * alternating flag. It is not recursive: the methods that build new bytes hold it only within
 * current() and addVersion(), never around them.
 */
#include "ServerFile.h"

#include "support/TempDir.h"

#include <algorithm>

namespace {

// A validator value of generation g as node `node` (0 or 1) gives it: nodes of one cluster
// serve the same bytes with their own ETag and Last-Modified.
QByteArray etag(int generation, int node) {
    // The quotes belong to the value, as HTTP wants for an ETag: generation 2 gives "g2-a" on node
    // 0 and "g2-b" on node 1.
    return "\"g" + QByteArray::number(generation) + (node ? "-b\"" : "-a\"");
}

QByteArray lastModified(int generation, int node) {
    // A minute between nodes, a day between generations.
    return ResourceOptions::lastModifiedOf(generation)
        .replace(" 10:00:", node ? " 10:01:" : " 10:00:");
}

} // namespace

ServerFile::ServerFile(const SoakScenario &scenario) : m_scenario(scenario) {
    m_alternating = scenario.alternatingNodes;
    m_versions.append({randomBytes(scenario.fileBytes, quint32(scenario.seed)), 1});
}

ServerFile::Version ServerFile::current() const {
    std::lock_guard lock(m_mutex);
    return m_versions.last();
}

int ServerFile::currentIndex() const {
    std::lock_guard lock(m_mutex);
    // 0 until the first change; a change of the validators alone raises it too.
    return int(m_versions.size()) - 1;
}

QList<ServerFile::Version> ServerFile::versions() const {
    std::lock_guard lock(m_mutex);
    return m_versions;
}

bool ServerFile::isWholeVersion(const QByteArray &bytes) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_versions.begin(), m_versions.end(),
                       [&](const Version &v) { return v.bytes == bytes; });
}

ResourceOptions ServerFile::optionsFor(int connection) const {
    std::lock_guard lock(m_mutex);
    const int generation = m_versions.last().validatorGeneration;
    // Odd connection numbers get node 1 while alternating; otherwise every connection gets node 0.
    const int node = m_alternating ? connection % 2 : 0;
    ResourceOptions options;
    options.untoldSize = !m_scenario.sizeTold;
    const ValidatorSet set = m_scenario.validators;
    if (set == ValidatorSet::ETag || set == ValidatorSet::Both)
        options.extraHeaders.append({"ETag", etag(generation, node)});
    if (set == ValidatorSet::LastModified || set == ValidatorSet::Both)
        options.extraHeaders.append({"Last-Modified", lastModified(generation, node)});
    return options;
}

void ServerFile::addVersion(const QByteArray &bytes, bool newValidators) {
    std::lock_guard lock(m_mutex);
    const int generation = m_versions.last().validatorGeneration + (newValidators ? 1 : 0);
    m_versions.append({bytes, generation});
}

QString ServerFile::rewriteInPlace(int partBytes, quint32 salt) {
    // The change lies inside a part, far from its head and tail, where a look's samples of a
    // part's ends do not reach.
    QByteArray bytes = current().bytes;
    // Rounded down, so a short last part is not chosen: 12,000,000 bytes in parts of 5,000,000
    // give 2, and salt 7 picks index 1, with the change at 7,500,000.
    const qsizetype parts = std::max<qsizetype>(1, bytes.size() / partBytes);
    const qsizetype part = qsizetype(salt % quint32(parts));
    const qsizetype length = std::min<qsizetype>(100000, std::max<qsizetype>(1, bytes.size() / 4));
    // The upper bound keeps the change within a small file: of 1,000 bytes, 250 change, from 750
    // on.
    const qsizetype at =
        std::min<qsizetype>(part * partBytes + partBytes / 2, bytes.size() - length);
    const QByteArray other = randomBytes(length, salt);
    // Writing detaches this copy, so the version in the list keeps its old bytes.
    for (qsizetype i = 0; i < length; ++i)
        bytes[at + i] = char(other[i] ^ 0x5a);
    addVersion(bytes, true);
    return QStringLiteral("file rewritten in place: %1 bytes at %2").arg(length).arg(at);
}

QString ServerFile::replaceWithOtherSize(quint32 salt) {
    const qint64 old = current().bytes.size();
    // From half to one and a half times the old size, but at least 1,000 bytes: 10,000,000 can
    // become 5,000,000 to 15,000,000.
    const qint64 size = std::max<qint64>(1000, old / 2 + qint64(salt % quint32(old + 1)));
    addVersion(randomBytes(size == old ? size + 1 : size, salt), true);
    return QStringLiteral("file replaced: %1 bytes instead of %2").arg(size).arg(old);
}

QString ServerFile::shrink(quint32 salt) {
    const QByteArray bytes = current().bytes;
    // Keeps 50 to 89 percent: salt 45 gives 55.
    const qsizetype size = std::max<qsizetype>(1, bytes.size() * qsizetype(50 + salt % 40) / 100);
    addVersion(bytes.left(size), true);
    return QStringLiteral("file shrunk to %1 of %2 bytes").arg(size).arg(bytes.size());
}

QString ServerFile::grow(quint32 salt) {
    const QByteArray bytes = current().bytes;
    const qsizetype more = std::max<qsizetype>(1, bytes.size() * qsizetype(10 + salt % 40) / 100);
    // The old bytes stay as the beginning, so full parts fetched earlier are correct in the new
    // version too.
    addVersion(bytes + randomBytes(more, salt), true);
    return QStringLiteral("file grown by %1 to %2 bytes").arg(more).arg(bytes.size() + more);
}

QString ServerFile::startAlternating() {
    std::lock_guard lock(m_mutex);
    m_alternating = true;
    return QStringLiteral("answers alternate between two nodes' validators");
}

QString ServerFile::changeValidators() {
    addVersion(current().bytes, true);
    return QStringLiteral("validators changed once, bytes kept");
}
