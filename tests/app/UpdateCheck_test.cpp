// The update check against a real TLS server on 127.0.0.1 (its key and certificate made by openssl
// for the test, handed to the client as its one extra authority): the answers, the bounds, the
// redirects, the certificate's name; the weekly throttle on an injected clock; which checks answer
// with a box; the answer box's Help; and which details addresses are opened. Nothing here leaves
// the loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <map>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

#include "app/ChildView.h"
#include "app/MainFrame.h"
#include "app/UpdateCheck.h"
#include "app/WizardSheet.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A server needs both halves to present itself, while the client is given the certificate alone,
// as an authority.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// A key and a self-signed certificate for the subject and alternative name, made by openssl.
bool MakeIdentity(const std::string& folder, const char* name, const char* subject, const char* altName, Identity& out) {
    // The name keeps the files of several identities apart in one folder.
    const std::string key = folder + "/" + name + ".key", cert = folder + "/" + name + ".pem";
    // The key has no passphrase (-nodes), so it can be read below without one. The values are
    // pasted between single quotes for the shell, so none of them may contain a single quote.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '" + std::string(subject) +
                                "' -addext 'subjectAltName=" + altName + "' -keyout '" + key + "' -out '" + cert +
                                "' >/dev/null 2>&1";
    // A missing openssl ends here as well as a failed run, since the shell reports both with a
    // non-zero status.
    if (std::system(command.c_str()) != 0) return false;
    QFile k(QString::fromStdString(key)), c(QString::fromStdString(cert));
    if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly)) return false;
    out.key = QSslKey(k.readAll(), QSsl::Rsa);
    out.certificate = QSslCertificate(c.readAll());
    // A file that can be read but not parsed gives a null object, so success is judged by the
    // parsed key and certificate and not by the files.
    return !out.key.isNull() && !out.certificate.isNull();
}

// Answers "GET /path" with the raw HTTP response stored for the path; a path without one gets no
// answer at all (the connection stays open).
class TestUpdateServer {
public:
    // Looked up anew at each request, so a test may add or replace an entry after Start and the
    // next request sees it.
    std::map<QByteArray, QByteArray> responses;
    // The path of each complete request in order of arrival, including those left without an
    // answer. The tests compare its size before and after a check to learn whether the server was
    // asked.
    std::vector<QByteArray> paths;

    bool Start(const Identity& identity) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(identity.certificate);
        config.setPrivateKey(identity.key);
        // The server asks the client for no certificate; it is the client's check of the server
        // that is under test.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        // With a QSslServer this signal comes once the encrypted connection is ready and waiting
        // in the queue. The loop empties the queue because more than one connection may be
        // waiting.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) Serve(socket);
        });
        // Port 0 lets the system choose a free port, so two of these servers can run side by side.
        // Url reads the port back and therefore gives a usable address only after Start.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString Url(const char* path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    // The length is computed from the body, and "Connection: close" matches Serve, which hangs up
    // after each answer.
    static QByteArray Ok(const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    static QByteArray Redirect(const QString& to) {
        return "HTTP/1.1 302 Found\r\nLocation: " + to.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

private:
    void Serve(QTcpSocket* socket) {
        // A request may arrive in pieces, so the bytes are gathered over several signals. The
        // buffer is shared with the lambda below and lives as long as that connection to the
        // signal does.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // The blank line ends the headers. Until it has arrived nothing is parsed, and the
            // bytes stay in the buffer for the next signal.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            // A request line such as "GET /newer HTTP/1.1" splits into three parts, of which the
            // second is the path. A line without a blank gives an empty path instead of an index
            // out of range.
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QByteArray path = first.size() > 1 ? first[1] : QByteArray();
            // Recorded before the lookup, so that a request for a silent path counts too.
            paths.push_back(path);
            buffer->clear();
            auto it = responses.find(path);
            if (it == responses.end()) return;  // silent
            socket->write(it->second);
            // The socket closes only after the bytes written above have gone out, so the answer is
            // not cut short.
            socket->disconnectFromHost();
        });
        // A closed socket deletes itself. One that is still open, as on a silent path, is a child
        // of the server and goes with it.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer m_server;
};

// Records the boxes instead of showing them; answers Yes to every "newer" box when told to.
class RecordingUpdatePrompter : public IUpdatePrompter {
public:
    std::vector<UpdateBoxKind> shown;
    // Grows together with shown, but a test may clear shown alone, so the same index need not mean
    // the same box in both.
    std::vector<QString> texts;
    bool yes = false;
    // The help callback is not used here; Help is exercised on the real box instead.
    bool ShowUpdateBox(QWidget*, UpdateBoxKind kind, const QString& text, const std::function<void()>&) override {
        shown.push_back(kind);
        texts.push_back(text);
        // Yes has a meaning for the "newer" box only, so the other kinds return false even when
        // yes is set.
        return yes && kind == UpdateBoxKind::kNewer;
    }
};

// Gives each test its own TLS server, plain HTTP server, setting file and stamp file, while the
// two certificates are made once for the whole suite. A test that changes a field of m_services
// has to call SetUpdateCheckServices again afterwards.
class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The application has to exist before Local and Other are first called below.
        TestApp();
        s_folder = std::make_unique<ScratchFolder>("sv-update-");
        s_ready = MakeIdentity(s_folder->Path(), "local", "/CN=localhost", "IP:127.0.0.1", Local()) &&
                  MakeIdentity(s_folder->Path(), "other", "/CN=otherhost", "DNS:otherhost", Other());
    }
    // The folder may go before the identities do, since key and certificate were read into memory
    // when they were made.
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override {
        // Skipping leaves SetUp at once and the test body does not run. TearDown still does, and
        // then resets services that this test never set.
        if (!s_ready) GTEST_SKIP() << "openssl could not make a certificate";
        ASSERT_TRUE(m_server.Start(Local()));
        // This answer ends its lines in CR LF and the next ones in LF, so both forms are read. The
        // versions are chosen around the running one: /newer has to stay above it, /same and
        // /older at or below it, or the expected results turn around.
        const QByteArray newer = "version=2.1.2.0\r\ndetails=https://127.0.0.1/details\r\n";
        m_server.responses["/newer"] = TestUpdateServer::Ok(newer);
        m_server.responses["/same"] = TestUpdateServer::Ok("note=hello\nversion=2.1.1.0\n");
        m_server.responses["/older"] = TestUpdateServer::Ok("version=2.0.9.9\n");
        // None of these three lines counts: the first has no equals sign, the second has a letter
        // among its numbers, and the third has a blank where the equals sign belongs.
        m_server.responses["/malformed"] = TestUpdateServer::Ok("hello\nversion=2.x.1.0\nversion 3.0.0.0\n");
        // The body is a sound version line of 17 bytes and would be newer, so a failed check can
        // only come from the status.
        m_server.responses["/notfound"] = "HTTP/1.1 404 Not Found\r\nContent-Length: 17\r\nConnection: close\r\n\r\nversion=9.0.0.0\r\n";
        // The version line comes first and is sound, so the failure has to come from the size: 16
        // bytes plus 71680 make 71696.
        QByteArray big = "version=9.0.0.0\n";
        big += QByteArray(70 * 1024, '#');
        m_server.responses["/big"] = TestUpdateServer::Ok(big);
        // A plain HTTP server that would give a sound answer, were it ever asked.
        ASSERT_TRUE(m_plain.listen(QHostAddress::LocalHost, 0));
        // A connection is counted as soon as it is accepted, before any request, so even one that
        // sends nothing would be noticed.
        QObject::connect(&m_plain, &QTcpServer::newConnection, &m_plain, [this] {
            while (QTcpSocket* socket = m_plain.nextPendingConnection()) {
                ++m_plainConnections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write(TestUpdateServer::Ok("version=9.0.0.0\n"));
                    socket->disconnectFromHost();
                });
            }
        });
        // Both redirects contain a port, which is known only now that both servers are listening.
        m_server.responses["/tohttp"] = TestUpdateServer::Redirect(PlainUrl());
        m_server.responses["/tohttps"] = TestUpdateServer::Redirect(m_server.Url("/newer"));
        // Each address leads to the next and the last one to /same, so a check that starts at /rN
        // passes 5 - N redirects: two from /r3, three from /r2 and four from /r1.
        for (int i = 1; i <= 4; ++i)
            m_server.responses["/r" + QByteArray::number(i)] =
                TestUpdateServer::Redirect(m_server.Url(i < 4 ? ("/r" + std::to_string(i + 1)).c_str() : "/same"));
        m_services.configPath = m_dir.File("update.conf");
        m_services.stampPath = m_dir.File("update.ini");
        // Both certificates are authorities here, so when the server with the other identity is
        // refused, the reason is the name and not a lack of trust.
        m_services.client.extraCaCertificates = {Local().certificate, Other().certificate};
        // A proxy configured on the machine must not come between the client and the loopback.
        m_services.client.noProxy = true;
        m_services.client.timeoutMs = 3000;
        m_services.prompter = &m_boxes;
        // Addresses are recorded in place of being opened, so no browser starts and a test can
        // tell exactly what would have been opened.
        m_services.opener = [this](const QUrl& url) { m_opened.push_back(url.toString()); };
        m_services.help = [this](u32 topic) { m_help.push_back(topic); };
        SetUpdateCheckServices(m_services);
    }
    // The services hold a pointer to m_boxes and lambdas that use this fixture, so they have to be
    // withdrawn before it is destroyed.
    void TearDown() override { ResetUpdateCheckServices(); }

    QString PlainUrl() const { return QStringLiteral("http://127.0.0.1:%1/newer").arg(m_plain.serverPort()); }
    // Replaces the whole setting file. The mode is set each time, so neither the umask nor an
    // earlier chmod in the same test decides whether the setting is accepted.
    void SetAddress(const QString& url) {
        const std::string text = "# update service\nUpdateUrl=" + url.toStdString() + "\n";
        WriteWholeFile(m_services.configPath, std::vector<u8>(text.begin(), text.end()));
        ::chmod(m_services.configPath.c_str(), 0644);
    }
    // The result of a manual check of that address through a client of these options.
    int ClientCheck(const QString& url, UpdateClientOptions options) {
        // A new client for each call carries nothing over from an earlier answer. The result is 0
        // for a sound answer and 1 for a failure.
        UpdateClient client(options);
        return client.Check(url);
    }

    static std::unique_ptr<ScratchFolder> s_folder;
    static bool s_ready;
    // Made on first use, once the application exists: a certificate built before it starts Qt's
    // TLS back end too early.
    static Identity& Local() {
        static Identity identity;
        return identity;
    }
    static Identity& Other() {
        static Identity identity;
        return identity;
    }
    ScratchFolder m_dir{"sv-update-"};
    TestUpdateServer m_server;
    QTcpServer m_plain;
    int m_plainConnections = 0;
    UpdateCheckServices m_services;
    RecordingUpdatePrompter m_boxes;
    std::vector<QString> m_opened;
    std::vector<u32> m_help;
};

std::unique_ptr<ScratchFolder> UpdateCheckTest::s_folder;
bool UpdateCheckTest::s_ready = false;

TEST_F(UpdateCheckTest, TheClientReadsOnlyASoundAnswerFromATrustedHttpsServer) {
    struct Case {
        const char* what;
        QString url;
        int timeoutMs;
        int failed;
        int newer;  // CompareVersion's answer when the check succeeded
    };
    // CompareVersion gives 0 only for a version above the running one. It is asked after failed
    // checks too and has to say 1 there, so a failure can never pass for news.
    const Case cases[] = {
        {"newer", m_server.Url("/newer"), 3000, 0, 0},
        {"same", m_server.Url("/same"), 3000, 0, 1},
        {"older", m_server.Url("/older"), 3000, 0, 1},
        {"malformed: no valid version line", m_server.Url("/malformed"), 3000, 1, 1},
        {"an error status", m_server.Url("/notfound"), 3000, 1, 1},
        {"70 KiB", m_server.Url("/big"), 3000, 1, 1},
        {"a silent server", m_server.Url("/silent"), 400, 1, 1},
        {"a redirect to http", m_server.Url("/tohttp"), 3000, 1, 1},
        {"a redirect to https", m_server.Url("/tohttps"), 3000, 0, 0},
        {"two redirects", m_server.Url("/r3"), 3000, 0, 1},
        {"three redirects", m_server.Url("/r2"), 3000, 0, 1},
        {"four redirects", m_server.Url("/r1"), 3000, 1, 1},
        {"not https", QStringLiteral("ftp://127.0.0.1/x"), 3000, 1, 1},
        {"no address", QString(), 3000, 1, 1},
    };
    for (const Case& c : cases) {
        UpdateClientOptions options = m_services.client;
        // Only the silent server makes the client wait out its limit, so that case gets 400 ms to
        // keep the test short.
        options.timeoutMs = c.timeoutMs;
        UpdateClient client(options);
        EXPECT_EQ(client.Check(c.url), c.failed) << c.what << ": " << client.LastError().toStdString();
        EXPECT_EQ(client.CompareVersion(kRunningVersionHigh, kRunningVersionLow), c.newer) << c.what;
        if (c.failed) {
            EXPECT_TRUE(client.DetailsUrl().isEmpty()) << c.what;
        }
    }
    // Waiting runs the event loop, so a connection still under way would be accepted and counted
    // before the number is read.
    QTest::qWait(50);
    EXPECT_EQ(m_plainConnections, 0);  // the redirect to http was not followed
    UpdateClient client(m_services.client);
    ASSERT_EQ(client.Check(m_server.Url("/newer")), 0);
    EXPECT_EQ(client.DetailsUrl(), QStringLiteral("https://127.0.0.1/details"));

    // The same server is refused without the test's authority, and a certificate that names
    // another host is refused even with it.
    UpdateClientOptions untrusted = m_services.client;
    // The options differ from the working ones in this list alone, so the refusal below is due to
    // the missing authority.
    untrusted.extraCaCertificates.clear();
    EXPECT_EQ(ClientCheck(m_server.Url("/newer"), untrusted), 1);
    // This server's certificate is among the client's authorities but names otherhost, while the
    // address asks for 127.0.0.1.
    TestUpdateServer other;
    ASSERT_TRUE(other.Start(Other()));
    other.responses["/newer"] = m_server.responses["/newer"];
    UpdateClient wrongName(m_services.client);
    EXPECT_EQ(wrongName.Check(other.Url("/newer")), 1);
    EXPECT_FALSE(wrongName.LastError().isEmpty());
}

TEST_F(UpdateCheckTest, AnHttpAddressFailsWithoutConnecting) {
    SetAddress(PlainUrl());
    // A non-zero first argument puts the check under the weekly throttle, a non-zero second one
    // keeps it quiet. With 0 and 0 it runs at once and answers with a box even when it fails.
    EXPECT_EQ(CheckForUpdate(0, 0), UpdateCheckResult::kFailed);
    QTest::qWait(100);
    EXPECT_EQ(m_plainConnections, 0);
    EXPECT_EQ(m_boxes.shown, std::vector<UpdateBoxKind>{UpdateBoxKind::kFailure});
    EXPECT_TRUE(m_server.paths.empty());
}

TEST_F(UpdateCheckTest, TheAddressComesFromTheSettingFileOnly) {
    EXPECT_EQ(GetUpdateUrl(), QString());  // no file: no address
    SetAddress(QStringLiteral("https://127.0.0.1/a"));
    EXPECT_EQ(GetUpdateUrl(), QStringLiteral("https://127.0.0.1/a"));
    // The part in front is 18 characters long, so the address has 259 bytes, or 260 with the
    // terminator, and is still accepted. One more byte and the whole address is dropped, not
    // shortened.
    const std::string longest = "https://127.0.0.1/" + std::string(259 - 18, 'a');
    SetAddress(QString::fromStdString(longest));
    EXPECT_EQ(GetUpdateUrl().toStdString(), longest);
    SetAddress(QString::fromStdString(longest + "a"));  // 261 bytes with the terminator
    EXPECT_EQ(GetUpdateUrl(), QString());
    // A setting that anyone could have written is not taken.
    SetAddress(QStringLiteral("https://127.0.0.1/a"));
    ASSERT_EQ(::chmod(m_services.configPath.c_str(), 0666), 0);
    EXPECT_EQ(GetUpdateUrl(), QString());
    // Reading by the group does no harm; it is the write permission in 0666 that made the setting
    // unacceptable.
    ASSERT_EQ(::chmod(m_services.configPath.c_str(), 0640), 0);
    EXPECT_EQ(GetUpdateUrl(), QStringLiteral("https://127.0.0.1/a"));
    // A quiet check that fails leaves no box, so the result value is the only sign of the failure.
    EXPECT_EQ(CheckForUpdate(0, 1), UpdateCheckResult::kFailed);
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(UpdateCheckTest, TheAutomaticCheckRunsAtMostOnceAWeek) {
    // A FILETIME counts steps of 100 ns, so a day is 24 * 3600 * 10,000,000 of them.
    constexpr u64 kDay = 864000000000ull;
    const u64 t = 133000000000000000ull;  // some day in 2022, as a FILETIME
    u64 now = t;
    // The clock reads the local variable by reference, so each step moves the time by assigning to
    // it.
    m_services.clock = [&now] { return now; };
    SetUpdateCheckServices(m_services);
    SetAddress(m_server.Url("/same"));
    // The stamp is eight bytes with the lowest first, so they are put together from the last to
    // the first. A file of another size gives ~0, which no step expects.
    auto stamp = [&] {
        const std::vector<u8> bytes = ReadWholeFile(m_services.stampPath);
        u64 v = 0;
        for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | bytes[i];
        return bytes.size() == 8 ? v : ~0ull;
    };
    struct Step {
        const char* what;
        u64 at;
        bool checks;
        u64 stampAfter;
    };
    // A check is due exactly seven days after the stamp and not one unit earlier. A stamp that
    // lies in the future, left by a clock that was set back, also makes the check due, or it could
    // hold checks back for a long time. A check held back does not move the stamp: a day later it
    // is still t.
    const Step steps[] = {
        {"first start", t, true, t},
        {"a day later", t + kDay, false, t},
        {"just under a week", t + 7 * kDay - 1, false, t},
        {"a week later", t + 7 * kDay, true, t + 7 * kDay},
        {"the clock set back", t + 7 * kDay - 5, true, t + 7 * kDay - 5},
        {"again right after", t + 7 * kDay - 4, false, t + 7 * kDay - 5},
    };
    for (const Step& s : steps) {
        now = s.at;
        // Taken before the check, so that only this step's own request is counted.
        const size_t requests = m_server.paths.size();
        const UpdateCheckResult r = CheckForUpdate(1, 1);
        EXPECT_EQ(r != UpdateCheckResult::kNotDue, s.checks) << s.what;
        EXPECT_EQ(m_server.paths.size(), requests + (s.checks ? 1 : 0)) << s.what;
        EXPECT_EQ(stamp(), s.stampAfter) << s.what;
    }
    // A stamp of 7 bytes is no stamp: the check runs and writes a whole one.
    WriteWholeFile(m_services.stampPath, std::vector<u8>(7, 0));
    // This is little more than a day after the last good stamp, so with that stamp in place the
    // check would not have been due.
    now = t + 8 * kDay;
    EXPECT_EQ(CheckForUpdate(1, 1), UpdateCheckResult::kNewest);
    EXPECT_EQ(stamp(), now);
    // The manual check is never held back, and leaves the stamp alone.
    EXPECT_EQ(CheckForUpdate(0, 0), UpdateCheckResult::kNewest);
    EXPECT_EQ(CheckForUpdate(0, 0), UpdateCheckResult::kNewest);
    EXPECT_EQ(stamp(), now);
    // A stamp that cannot be written: every automatic check runs.
    m_services.stampPath = m_dir.File("missing/update.ini");
    // The folder of the new stamp path was never made, so the write fails. The two checks that
    // follow, at the same clock time, both have to run.
    SetUpdateCheckServices(m_services);
    EXPECT_EQ(CheckForUpdate(1, 1), UpdateCheckResult::kNewest);
    EXPECT_EQ(CheckForUpdate(1, 1), UpdateCheckResult::kNewest);
    EXPECT_TRUE(m_boxes.shown.size() == 2u);  // only the two manual checks answered
}

TEST_F(UpdateCheckTest, AManualCheckAlwaysAnswersAQuietOneOnlyWithNews) {
    struct Case {
        const char* path;
        int quiet;
        std::vector<UpdateBoxKind> boxes;
        UpdateCheckResult result;
    };
    const Case cases[] = {
        {"/newer", 0, {UpdateBoxKind::kNewer}, UpdateCheckResult::kNewer},
        {"/same", 0, {UpdateBoxKind::kNewest}, UpdateCheckResult::kNewest},
        {"/malformed", 0, {UpdateBoxKind::kFailure}, UpdateCheckResult::kFailed},
        {"/newer", 1, {UpdateBoxKind::kNewer}, UpdateCheckResult::kNewer},
        {"/same", 1, {}, UpdateCheckResult::kNewest},
        {"/malformed", 1, {}, UpdateCheckResult::kFailed},
    };
    for (const Case& c : cases) {
        // Each case lists only its own boxes, so those of the case before are dropped.
        m_boxes.shown.clear();
        SetAddress(m_server.Url(c.path));
        EXPECT_EQ(CheckForUpdate(0, c.quiet), c.result) << c.path << " " << c.quiet;
        EXPECT_EQ(m_boxes.shown, c.boxes) << c.path << " " << c.quiet;
    }
    EXPECT_TRUE(m_opened.empty());  // every "newer" box was answered No
    // From here on the "newer" box is answered with Yes, even in a quiet check, and the details
    // address of the answer goes to the opener.
    m_boxes.yes = true;
    SetAddress(m_server.Url("/newer"));
    EXPECT_EQ(CheckForUpdate(0, 1), UpdateCheckResult::kNewer);
    EXPECT_EQ(m_opened, std::vector<QString>{QStringLiteral("https://127.0.0.1/details")});
    EXPECT_EQ(m_boxes.texts.back(), QStringLiteral("The new version is released! Would you like to get the details?"));
}

TEST_F(UpdateCheckTest, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"https://127.0.0.1/details", true}, {"HTTP://example.invalid/a?b=c", true}, {"file:///bin/sh", false},
        {"javascript:alert(1)", false},      {"/bin/sh", false},                      {"sh", false},
        {"ftp://example.invalid/x", false},  {"https:///nohost", false},              {"", false},
        {"smb://host/share", false},
    };
    for (const Case& c : cases) {
        std::vector<QString> opened;
        // The return value and the call to the opener have to agree, so both are checked for each
        // address.
        EXPECT_EQ(OpenUpdateDetails(QString::fromLatin1(c.address), [&](const QUrl& u) { opened.push_back(u.toString()); }),
                  c.opened)
            << c.address;
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.address;
    }
}

// Runs the check while a timer works the real box that appears: Help first (the box must stay),
// then the answer button.
void AnswerRealBox(QDialogButtonBox::StandardButton answer, bool* stayedOpen) {
    // The check stays inside the modal box until that is answered, so the clicks have to come from
    // a timer started beforehand. The flag is written while the check runs and has to outlive it.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, stayedOpen] {
        auto* box = qobject_cast<CUpdateBox*>(QApplication::activeModalWidget());
        // The box is not up yet, or another window is the modal one: this tick does nothing and
        // the next one looks again 20 ms later.
        if (box == nullptr || !box->isVisible()) return;
        // Stopped before the clicks, since processEvents below could otherwise fire the timer
        // again in the middle of this one.
        timer->stop();
        timer->deleteLater();
        QTest::mouseClick(box->Buttons()->button(QDialogButtonBox::Help), Qt::LeftButton);
        // Gives a close that Help might have caused the chance to happen before the visibility is
        // read.
        QApplication::processEvents();
        *stayedOpen = box->isVisible();
        // This click ends the box and lets the waiting CheckForUpdate return.
        QTest::mouseClick(box->Buttons()->button(answer), Qt::LeftButton);
    });
    timer->start();
}

TEST_F(UpdateCheckTest, HelpKeepsTheRealBoxOpenAndYesOpensOnlyAWebAddress) {
    m_services.prompter = nullptr;  // the program's own boxes
    SetUpdateCheckServices(m_services);
    struct Case {
        QByteArray details;
        std::vector<QString> opened;
    };
    const Case cases[] = {
        {"https://127.0.0.1/details", {QStringLiteral("https://127.0.0.1/details")}},
        {"file:///bin/sh", {}},
        {"javascript:alert(document.cookie)", {}},
    };
    for (const Case& c : cases) {
        m_opened.clear();
        m_help.clear();
        m_server.responses["/custom"] = TestUpdateServer::Ok("version=3.0.0.0\ndetails=" + c.details + "\n");
        SetAddress(m_server.Url("/custom"));
        bool stayedOpen = false;
        // The timer has to be running before the check, which does not return until the box is
        // answered.
        AnswerRealBox(QDialogButtonBox::Yes, &stayedOpen);
        EXPECT_EQ(CheckForUpdate(0, 0), UpdateCheckResult::kNewer);
        EXPECT_TRUE(stayedOpen) << c.details.constData();
        // The one click on Help has to ask for the topic exactly once.
        EXPECT_EQ(m_help, std::vector<u32>{42}) << c.details.constData();
        EXPECT_EQ(m_opened, c.opened) << c.details.constData();
    }
    // The failure box has OK and Help too.
    SetAddress(m_server.Url("/malformed"));
    bool stayedOpen = false;
    m_help.clear();
    AnswerRealBox(QDialogButtonBox::Ok, &stayedOpen);
    EXPECT_EQ(CheckForUpdate(0, 0), UpdateCheckResult::kFailed);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(m_help, std::vector<u32>{42});
    // Both clicks are done and no modal box may be left over to catch the input of later tests.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(UpdateCheckTest, TheMainWindowChecksWhenMadeAndTheUpdateButtonChecksAtOnce) {
    SetAddress(m_server.Url("/newer"));
    ScriptedAppPrompter prompter;
    {
        // Not turned on: making the window asks nothing.
        CMainFrame frame(prompter);
        frame.show();
        QTest::qWait(50);
        // The wait above ran the event loop, so a check that was only queued would have reached
        // the server by now.
        EXPECT_TRUE(m_server.paths.empty());
    }
    EnableAutomaticUpdateCheck(true);
    {
        CMainFrame frame(prompter);
        frame.show();
        // The box comes some time after the window is made, so the test runs the event loop until
        // it is there, for at most 5 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_boxes.shown.empty(); }, 5000));
        // The switch is not tied to this window, so it is turned off again before any further
        // window is made.
        EnableAutomaticUpdateCheck(false);
        EXPECT_EQ(m_boxes.shown, std::vector<UpdateBoxKind>{UpdateBoxKind::kNewer});
        EXPECT_TRUE(frame.isEnabled());
        // The week has not passed: a second window does not ask, but the button does.
        SetAddress(m_server.Url("/same"));
        // The window's own check has just written the stamp, so an automatic check is held back
        // and does not reach the new address.
        EXPECT_EQ(CheckForUpdate(1, 1), UpdateCheckResult::kNotDue);
        CButtonPlus* button = frame.View()->Sheet()->Button(CWizardSheet::kUpdateButton);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_boxes.shown.size() == 2; }, 5000));
        EXPECT_EQ(m_boxes.shown.back(), UpdateBoxKind::kNewest);
        // One request came from the window and one from the button; the check held back sent none.
        EXPECT_EQ(m_server.paths.size(), 2u);
    }
}

}  // namespace
