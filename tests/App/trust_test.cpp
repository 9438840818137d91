// Trusted viewers ("TrustedDevices") and this device's key and token.

#include "App/Trust.h"
#include "fixtures/GatedKeyStore.h"
#include "Platform/Async/MainThread.h"
#include "support/TestEnvironment.h"

#include <QSettings>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace qm;
using test::GatedKeyStore;
using test::storedToken;

namespace {

// A 36-character upper-case UUID used as the token throughout; the lower-case, braced and altered
// cases are all derived from it.
const QString kUpper = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// The identity `whenLoaded` hands over, once it has.
struct Handed {
    bool called = false;
    std::shared_ptr<const net::DeviceIdentity> identity;
    // The callback captures `this`, so the Handed must outlive every call of it; it records that
    // it ran and keeps the identity it was given.
    KeychainToken::IdentityReady ready()
    {
        return [this](std::shared_ptr<const net::DeviceIdentity> given) {
            called = true;
            identity = std::move(given);
        };
    }
};

// Runs a task to completion from a non-coroutine test: the wrapper sets `done` once the task is
// awaited, and `running` keeps the wrapper alive while the event loop is spun for up to 10 s.
template <typename Task>
void runTask(Task&& task)
{
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        co_await std::forward<Task>(task);
        done = true;
    };
    auto running = wrapper();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
}

TEST(Trust, TokenOfAContext)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> context;
        std::optional<QString> token;
    };
    const QByteArray lower = kUpper.toLower().toUtf8();
    // Only a bare UUID in UTF-8 yields a token, with its letter case kept; "not UTF-8" swaps the
    // first two characters for 0xFF 0xFE, so it is still 36 bytes long and fails only on its
    // encoding.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, std::nullopt},
        {"upper-case UUID", kUpper.toUtf8(), kUpper},
        {"lower-case UUID kept as sent", lower, QString::fromUtf8(lower)},
        {"201 bytes", QByteArray(201, 'A'), std::nullopt},
        {"not UTF-8", QByteArray("\xff\xfe") + kUpper.toUtf8().mid(2), std::nullopt},
        {"braces", ("{" + kUpper + "}").toUtf8(), std::nullopt},
        {"not a UUID", QByteArray("hello"), std::nullopt},
        {"empty", QByteArray(""), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trust::token(c.context), c.token) << c.what;
}

TEST(Trust, ApproveAddsOrRenamesAndIgnoresContextsWithoutAToken)
{
    test::clearSettings();
    EXPECT_TRUE(Trust::approved().isEmpty());
    // Approving the same token twice renames its single entry rather than adding a second.
    Trust::approve(kUpper.toUtf8(), "Anna");
    Trust::approve(kUpper.toUtf8(), "Anna's laptop");
    EXPECT_EQ(Trust::approved(), (QMap<QString, QString>{{kUpper, "Anna's laptop"}}));
    // Contexts that give no token, whether malformed or missing, add nothing, so the count stays
    // 1.
    Trust::approve(QByteArray("not a token"), "Mallory");
    Trust::approve(std::nullopt, "Mallory");
    EXPECT_EQ(Trust::approved().size(), 1);
    // A lower-case token is its own entry: it matches only the same letters.
    Trust::approve(kUpper.toLower().toUtf8(), "Anna");
    EXPECT_EQ(Trust::approved().size(), 2);
    EXPECT_EQ(Trust::tokenForName("Anna's laptop"), kUpper);
    EXPECT_EQ(Trust::tokenForName("Nobody"), std::nullopt);
}

// Both a plain string and a map whose value is a number read as no approvals; the later approve
// leaves a map holding only the new entry.
TEST(Trust, AStoredValueThatIsNotADictionaryOfStringsReadsAsEmptyAndIsReplaced)
{
    test::clearSettings();
    QSettings().setValue("TrustedDevices", "a string");
    EXPECT_TRUE(Trust::approved().isEmpty());
    QSettings().setValue("TrustedDevices", QVariantMap{{kUpper, 42}});
    EXPECT_TRUE(Trust::approved().isEmpty());
    Trust::approve(kUpper.toUtf8(), "Anna");
    EXPECT_EQ(Trust::approved(), (QMap<QString, QString>{{kUpper, "Anna"}}));
}

// The first load finds nothing, makes a key and writes it once; its token is 36 characters long.
TEST(KeychainTokenTest, TheKeyIsMadeOnceStoredAndReadBackByTheNextProcess)
{
    MemoryKeyStore store;
    KeychainToken::resetForTesting();
    EXPECT_EQ(KeychainToken::read(), std::nullopt);
    runTask(KeychainToken::load(store));
    const auto token = KeychainToken::read();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 36);
    EXPECT_EQ(store.writes(), 1);
    // A second load in the same process does not read the store again, so reads stays 1.
    runTask(KeychainToken::load(store));  // once per process
    EXPECT_EQ(store.reads(), 1);
    EXPECT_EQ(KeychainToken::read(), token);

    // After the reset the load reads the stored key back, gives the same token and writes nothing
    // more.
    KeychainToken::resetForTesting();  // the next launch
    runTask(KeychainToken::load(store));
    EXPECT_EQ(KeychainToken::read(), token);
    EXPECT_EQ(store.writes(), 1);
    EXPECT_EQ(KeychainToken::identity()->token(), *token);
}

// With the store unavailable, each load after a reset makes a different key, so the token differs
// between launches.
TEST(KeychainTokenTest, WithoutAKeyStoreTheKeyLivesForTheProcessOnly)
{
    MemoryKeyStore store;
    store.setUnavailable(true);
    KeychainToken::resetForTesting();
    runTask(KeychainToken::load(store));
    const auto first = KeychainToken::read();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(KeychainToken::identity()->token(), *first);

    KeychainToken::resetForTesting();
    runTask(KeychainToken::load(store));
    EXPECT_NE(KeychainToken::read(), first);
}

TEST(KeychainTokenTest, NothingTakesTheIdentityBeforeTheLoadAnswersAndTheKeyInUseIsTheStoredOne)
{
    // GatedKeyStore holds its answers until open(); `loading` keeps the load task alive while the
    // test waits.
    GatedKeyStore store;  // empty, and slow to answer
    KeychainToken::resetForTesting();
    auto loading = KeychainToken::load(store);
    Handed early;
    KeychainToken::whenLoaded(guiContext(), early.ready());
    // Gives the loop 50 ms in which the callback could run; until the store answers, no identity
    // or token is available.
    QTest::qWait(50);
    EXPECT_FALSE(early.called);
    EXPECT_EQ(KeychainToken::identity(), nullptr);
    EXPECT_EQ(KeychainToken::read(), std::nullopt);

    store.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return early.called; }, 10000));
    ASSERT_NE(early.identity, nullptr);
    // The token of the key the load wrote into the store must be the one handed to the callback
    // and returned by read().
    const auto stored = storedToken(store.items);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(early.identity->token(), *stored);
    EXPECT_EQ(KeychainToken::read(), stored);
    EXPECT_EQ(store.items.writes(), 1);

    // Asked after the answer: the same one, on a later turn.
    Handed late;
    // whenLoaded after the load does not call back at once but on a later event-loop turn, and it
    // hands over the same shared identity object.
    KeychainToken::whenLoaded(guiContext(), late.ready());
    EXPECT_FALSE(late.called);
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.called; }, 10000));
    EXPECT_EQ(late.identity, early.identity);

    // The next launch: a fresh load from the same store.
    KeychainToken::resetForTesting();
    // Loads from the inner store directly, without the gate.
    runTask(KeychainToken::load(store.items));
    EXPECT_EQ(KeychainToken::read(), stored);
}

TEST(KeychainTokenTest, AStoredKeyWinsAndIsNeverReplaced)
{
    const auto k = net::DeviceIdentity::create().value();
    GatedKeyStore store;
    // The key is stored before the load, so the load must use it and write nothing; writes counts
    // only this write.
    runTask(store.items.write(KeychainToken::kAccount, k.privateKeyPem()));
    KeychainToken::resetForTesting();
    auto loading = KeychainToken::load(store);
    Handed handed;
    KeychainToken::whenLoaded(guiContext(), handed.ready());  // asked before the store answers
    QTest::qWait(50);
    EXPECT_FALSE(handed.called);
    store.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed.called; }, 10000));
    ASSERT_NE(handed.identity, nullptr);
    EXPECT_EQ(handed.identity->token(), k.token());
    EXPECT_EQ(store.items.writes(), 1) << "only the test's own";
}

// When an existing key cannot be read, the load makes a new key for the process, does not
// overwrite the stored one, and that stored key is still there once the store is available again.
TEST(KeychainTokenTest, AStoreThatCannotBeReadKeepsItsKeyAndTheNewOneLivesForTheProcessOnly)
{
    MemoryKeyStore store;
    const auto k = net::DeviceIdentity::create().value();
    runTask(store.write(KeychainToken::kAccount, k.privateKeyPem()));
    store.setUnavailable(true);
    KeychainToken::resetForTesting();
    runTask(KeychainToken::load(store));
    ASSERT_TRUE(KeychainToken::read().has_value());
    EXPECT_NE(KeychainToken::read(), k.token());
    EXPECT_EQ(store.writes(), 1) << "the failed read was followed by no write";
    store.setUnavailable(false);
    EXPECT_EQ(storedToken(store), k.token());
}

}  // namespace
