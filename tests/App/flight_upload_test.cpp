/*
 * Tests FlightUpload, which buffers flight rows and POSTs them as JSON arrays to a REST endpoint
 * derived from a base URL. TestServer, a local HTTP server, parses each request and answers in a
 * chosen mode. Uploading ties an upload to a ManualClock, so a delayed flush fires only when the
 * test advances the clock, and it keeps logged details in a vector guarded by a mutex. settle()
 * drains and then waits until running() reaches zero. The tests cover endpoint rules, the off
 * state, the five-second delay, 200-row batches, failure logging and the limit on concurrent
 * requests.
 */
#include "App/FlightUpload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace qm;

namespace {

const QString key = QStringLiteral("sekret-key-123");

// A small HTTP/1.1 server on 127.0.0.1, on the test's thread, that records each request and
// answers it the way `mode` says.
class TestServer {
public:
    // created answers 201 with an empty body, unauthorized answers 401, redirect answers 302
    // pointing at another path on the same server, drop aborts the connection and silence never
    // answers.
    enum class Mode { created, unauthorized, redirect, drop, silence };

    struct Request {
        QByteArray method;
        QByteArray path;
        std::map<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    TestServer()
    {
        // Port 0 lets the system choose a free port, and baseUrl() reads it back.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Each accepted socket gets its own readyRead handler. The socket is the handler's
            // context object, so the connection goes away when the socket is destroyed.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    Mode mode = Mode::created;
    std::vector<Request> requests;

private:
    void read(QTcpSocket* socket)
    {
        // Data can arrive in pieces, so bytes pile up per socket until the whole header block and
        // body are there. operator[] creates an empty buffer on the first read.
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // Splitting on '\n' leaves a '\r' at each line end, and trimmed() strips it from the
        // request line and from header names and values.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // A missing Content-Length reads as 0, because operator[] inserts an empty value. If the
        // headers end at offset 100 and the length is 20, the request is complete at 124 bytes:
        // 100, plus 4 for the blank line, plus 20.
        const qsizetype length = request.headers["content-length"].toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // The buffer is removed only once a request is complete, so any later bytes on the same
        // socket start a new buffer.
        pending_.erase(socket);
        // The request is recorded before the mode picks an answer, so dropped and unanswered
        // requests still count.
        requests.push_back(request);

        switch (mode) {
        case Mode::created:
            socket->write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
            break;
        case Mode::unauthorized:
            socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno");
            break;
        case Mode::redirect:
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + baseUrl().toUtf8()
                          + "/elsewhere\r\nContent-Length: 0\r\n\r\n");
            break;
        case Mode::drop:
            socket->abort();
            // Returning here skips the flush, since the socket is already closed.
            return;
        case Mode::silence:
            // Nothing is written, so the client waits until its own timeout.
            return;
        }
        socket->flush();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

struct Uploading {
    // The device name contains a comma and quotes to show that they reach the JSON unchanged. The
    // log callback checks that every entry has the screen category and the flight-upload subject.
    explicit Uploading(const QString& baseUrl, int timeoutMs = 60'000, const QString& withKey = key)
        : upload(baseUrl, withKey, QStringLiteral("Desk, \"one\""), clock,
                 [this](diagnostics::Category category, const QString& subject, const QString& detail) {
                     std::lock_guard guard(lock);
                     EXPECT_EQ(category, diagnostics::Category::screen);
                     EXPECT_EQ(subject, "flight-upload");
                     logged.push_back(detail);
                 },
                 timeoutMs)
    {
    }

    // Returns a copy taken under the lock, so the caller can inspect it while uploads keep
    // logging.
    std::vector<QString> log()
    {
        std::lock_guard guard(lock);
        return logged;
    }

    // Waits until the requests started so far have finished.
    bool settle()
    {
        // After drain(), polls running() for up to 20 seconds. A false result means requests were
        // still running when the wait ended.
        upload.drain();
        return QTest::qWaitFor([&] { return upload.running() == 0; }, 20'000);
    }

    // Tests use ms as the row's identity. The empty sixth column checks that an empty field is
    // sent as an empty string.
    static FlightRow row(qint64 ms, const char* a = "a")
    {
        return FlightRow{ms, QStringLiteral("sent"), FlightColumns{a, "b", "c", "d", "e", ""}};
    }

    // The wall-clock time given here is what the session ID checked below is built from.
    ManualClock clock{1000.0, QDateTime(QDate(2026, 12, 14), QTime(9, 8, 7), Qt::LocalTime)};
    std::mutex lock;  // guards logged
    std::vector<QString> logged;
    // Declared last, so it is built after the clock, lock and log that its arguments and callback
    // use, and destroyed before them.
    FlightUpload upload;
};

}  // namespace

TEST(FlightUpload, EndpointPolicy)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://abc.supabase.co", "https://abc.supabase.co/rest/v1/flight_rows"},
        {"https://abc.supabase.co///", "https://abc.supabase.co/rest/v1/flight_rows"},
        {"/https://abc.supabase.co/", "https://abc.supabase.co/rest/v1/flight_rows"},
        {"https://abc.supabase.co/base/", "https://abc.supabase.co/base/rest/v1/flight_rows"},
        {"http://127.0.0.1:5432", "http://127.0.0.1:5432/rest/v1/flight_rows"},
        {"http://[::1]:80/", "http://[::1]:80/rest/v1/flight_rows"},
        {"http://localhost:8000", "http://localhost:8000/rest/v1/flight_rows"},
        {"http://abc.supabase.co", nullptr},     // plain http off this machine
        {"http://127.0.0.1.nip.io", nullptr},
        {"ftp://abc.supabase.co", nullptr},
        {"abc.supabase.co", nullptr},
        {"https://", nullptr},
        {"https://exa mple.com", nullptr},
    };
    for (const auto& [base, expected] : cases) {
        SCOPED_TRACE(base);
        const auto endpoint = FlightUpload::endpointFor(QString::fromUtf8(base));
        if (expected) {
            ASSERT_TRUE(endpoint);
            EXPECT_EQ(endpoint->toString(), expected);
        } else {
            EXPECT_FALSE(endpoint);
        }
    }
}

TEST(FlightUpload, WithoutKeyOrUrlUploadingIsOff)
{
    TestServer server;
    Uploading noKey(server.baseUrl(), 60'000, QString());
    Uploading noUrl{QString()};
    // With no key or no URL, neither row() nor flushNow() schedules anything: the clock has no
    // pending callback and the server gets no request.
    for (auto* u : {&noKey, &noUrl}) {
        EXPECT_FALSE(u->upload.isOn());
        u->upload.row(Uploading::row(1));
        u->upload.flushNow();
        u->clock.advance(10);
        EXPECT_TRUE(u->settle());
        EXPECT_EQ(u->clock.pending(), 0);
    }
    // The short wait gives any stray connection time to reach the server before the check.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests.empty());
    EXPECT_TRUE(noKey.log().empty());
}

TEST(FlightUpload, ARowLeavesFiveSecondsLaterAsAnArrayOfOne)
{
    TestServer server;
    // The doubled slash checks that trailing slashes are removed on the live path as well.
    Uploading u(server.baseUrl() + "//");
    ASSERT_TRUE(u.upload.isOn());
    EXPECT_EQ(u.upload.sessionID(), "flight-20261214-090807");

    // A value too large for 32 bits checks that ms is written as an exact integer.
    const qint64 ms = 1'800'000'000'123;
    u.upload.row(FlightRow{ms, "event", FlightColumns{"screen 1", "a, b", "line\nbreak", "", "", ""}});
    u.upload.drain();
    // One row schedules one delayed flush. At 4.9 seconds it is still waiting; the extra 0.1 makes
    // 5.0 and it fires.
    EXPECT_EQ(u.clock.pending(), 1);
    u.clock.advance(4.9);
    EXPECT_EQ(u.clock.pending(), 1);
    u.clock.advance(0.1);
    EXPECT_EQ(u.clock.pending(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.empty(); }, 20'000));
    ASSERT_TRUE(u.settle());

    const auto& request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/rest/v1/flight_rows");
    EXPECT_EQ(request.headers.at("apikey"), key.toUtf8());
    EXPECT_EQ(request.headers.at("authorization"), "Bearer " + key.toUtf8());
    EXPECT_EQ(request.headers.at("prefer"), "return=minimal");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_TRUE(request.body.contains("\"ms\":1800000000123")) << request.body.constData();

    const QJsonArray batch = QJsonDocument::fromJson(request.body).array();
    ASSERT_EQ(batch.size(), 1);
    const QJsonObject object = batch[0].toObject();
    // Ten keys: session, device, kind, ms and the six columns a to f.
    EXPECT_EQ(object.size(), 10);
    EXPECT_EQ(object["session"].toString(), "flight-20261214-090807");
    EXPECT_EQ(object["device"].toString(), "Desk, \"one\"");
    EXPECT_EQ(object["kind"].toString(), "event");
    EXPECT_EQ(object["a"].toString(), "screen 1");
    EXPECT_EQ(object["b"].toString(), "a, b") << "commas are uploaded unchanged";
    EXPECT_EQ(object["c"].toString(), "line\nbreak");
    EXPECT_EQ(object["f"].toString(), "");
    EXPECT_TRUE(u.log().empty()) << "201 logs nothing";
}

TEST(FlightUpload, TwoHundredRowsLeaveAtOnceAndFlushNowSendsEarly)
{
    TestServer server;
    Uploading u(server.baseUrl());
    // The 200th row sends a full batch at once, with no clock advance, and leaves row 200 in the
    // buffer.
    for (int i = 0; i < 201; ++i)
        u.upload.row(Uploading::row(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 20'000));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests[0].body).array().size(), 200);

    // The flush scheduled by the first row still fires, and finds only the newest row.
    u.clock.advance(5);
    // The flush scheduled by the first row fires after five seconds and sends only the row left
    // over, whose ms is 200.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 2; }, 20'000));
    const QJsonArray rest = QJsonDocument::fromJson(server.requests[1].body).array();
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0].toObject()["ms"].toInteger(), 200);

    u.upload.row(Uploading::row(7));
    u.upload.row(Uploading::row(8));
    // flushNow() sends both rows without waiting for the clock.
    u.upload.flushNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 3; }, 20'000));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests[2].body).array().size(), 2);
    u.clock.advance(5);  // the pending delayed flush finds an empty buffer
    ASSERT_TRUE(u.settle());
    QTest::qWait(50);
    // After the wait there are still three requests, so a flush that finds an empty buffer sends
    // nothing.
    EXPECT_EQ(server.requests.size(), 3u);
    EXPECT_TRUE(u.log().empty());
}

TEST(FlightUpload, FailuresAndRejectionsAreLoggedWithoutTheKey)
{
    struct Case {
        TestServer::Mode mode;
        QString expected;  // the start of the one logged detail
    };
    // Any non-2xx answer, a redirect included, is logged as rejected with its status. A drop or
    // silence is logged as failed, followed by the error's description. The 500 ms timeout makes
    // the silent case fail quickly.
    const Case cases[] = {
        {TestServer::Mode::unauthorized, "batch of 1 rejected: HTTP 401"},
        {TestServer::Mode::redirect, "batch of 1 rejected: HTTP 302"},
        {TestServer::Mode::drop, "batch of 1 failed: "},
        {TestServer::Mode::silence, "batch of 1 failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TestServer server;
        server.mode = c.mode;
        Uploading u(server.baseUrl(), 500);
        u.upload.row(Uploading::row(1));
        u.upload.flushNow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !u.log().empty(); }, 20'000));
        ASSERT_TRUE(u.settle());
        const auto log = u.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].startsWith(c.expected)) << log[0].toStdString();
        if (c.expected.endsWith("failed: ")) {
            EXPECT_GT(log[0].size(), c.expected.size()) << "with the error's description";
        }
        // The logged detail must not contain the API key.
        EXPECT_FALSE(log[0].contains(key));
        // Nothing is sent twice: not a redirect's target, not a batch whose connection closed
        // before any answer.
        QTest::qWait(100);
        // The single request shows that the redirect was not followed and the failed batch was not
        // sent again.
        EXPECT_EQ(server.requests.size(), 1u);
    }
}

TEST(FlightUpload, AtMostFourRequestsRunAtOnce)
{
    TestServer server;
    server.mode = TestServer::Mode::silence;
    Uploading u(server.baseUrl());
    // Five one-row batches go to a server that never answers. The first four stay running, and the
    // fifth is refused and logged with the count.
    for (int batch = 0; batch < 5; ++batch) {
        u.upload.row(Uploading::row(batch));
        u.upload.flushNow();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !u.log().empty(); }, 20'000));
    EXPECT_EQ(u.log(), (std::vector<QString>{"batch of 1 failed: 4 uploads still running"}));
    EXPECT_EQ(u.upload.running(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 4; }, 20'000));
    u.upload.shutdown();  // abandons the four silent requests
    // shutdown() logs nothing for the abandoned requests, so only the fifth batch's line remains.
    EXPECT_EQ(u.log().size(), 1u);
}
