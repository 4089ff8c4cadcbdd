// kvatool sync with a real contact server: a Radicale of the test's own
// (a free local port, its storage in a temporary folder, no
// authentication), and vdirsyncer, with a configuration of the test's
// own, keeping the vdir in step with it. Skipped, with the reason, when
// either cannot run here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/sync.h"
#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "namefile/sort_keys.h"
#include "kvatool/name_files.h"
#include "support/kvatool_run.h"
#include "support/sync_cut.h"
#include "support/name_file_change.h"
#include "support/run_program.h"


namespace kva::kvatool {
namespace {

namespace fs = std::filesystem;

using test::kvatool;
using test::read_file;
using test::Result;
using test::run_program;
using test::crlf;
using test::TempDir;
using test::write_file;

// Binding with the port left at 0 makes the kernel choose a free one, and getsockname reads back
// which. The socket is closed again so that the server can bind the same number. A result of 0
// means that bind or getsockname failed, and the Radicale constructor tests for it.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// A status of 0 stands for no answer: the connection was refused, or what came back was too short
// to hold a status code. The wait for the server's start is built on this.
struct Reply {
    int status = 0;
    std::string body;
};

// One HTTP/1.1 request to the local port, the connection closed after it.
Reply http(int port, const std::string& method, const std::string& path, const std::string& body = "",
           const std::string& type = "text/vcard; charset=utf-8") {
    Reply reply;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return reply;
    }
    // "Connection: close" has the server end the connection after its reply, so the read loop
    // below can take everything up to end of file and need not work out the reply's length.
    // Content-Length is sent even for an empty body, as 0, while Content-Type goes out just with a
    // body.
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          "Authorization: Basic Y2x1Yjp4\r\n" +  // club:x
                          (body.empty() ? "" : "Content-Type: " + type + "\r\n") +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!::write(s, request.data(), request.size());
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = ::read(s, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(got));
    ::close(s);
    // "HTTP/1.1 " is nine characters, so the code starts at offset 9: from "HTTP/1.1 201 Created"
    // atoi reads 201 and stops at the space. More than 12 bytes means that its three digits have
    // arrived.
    if (all.size() > 12) reply.status = std::atoi(all.c_str() + 9);
    const std::size_t head_end = all.find("\r\n\r\n");
    if (head_end != std::string::npos) reply.body = all.substr(head_end + 4);
    return reply;
}

// Owns a server process for the length of its scope: the constructor writes the configuration,
// starts the server and waits until it answers, and the destructor stops it. Failure to start is
// told through skip_reason(), which the test must look at before using the port. The TempDir has
// to outlive the object, since configuration, log and storage lie in it.
class Radicale {
public:
    explicit Radicale(const TempDir& dir) : log_(dir.file("radicale.log")) {
        port_ = free_port();
        storage_ = dir.file("collections");
        const std::string config = dir.file("radicale.conf");
        write_file(config, "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                               "\n[auth]\ntype = none\n[storage]\nfilesystem_folder = " + storage_ +
                               "\n[logging]\nlevel = warning\n");
        // With no port the program is not started at all. In either case pid_ goes back to 0, so
        // that the destructor has no process to signal.
        if (port_ == 0 || run_program({"radicale", "-C", config}, log_, &pid_) != 0) {
            skip_ = "radicale cannot be started here (is it installed?)";
            pid_ = 0;
            return;
        }
        // Ready once it answers; given up after 20 s.
        for (int i = 0; i < 200 && http(port_, "OPTIONS", "/").status == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The loop above ends both on an answer and on running out of tries, so one more request
        // tells the two apart. The server's log goes into the reason.
        if (http(port_, "OPTIONS", "/").status == 0) skip_ = "radicale did not answer: " + read_file(log_);
    }
    // Waiting after the signal reaps the child and makes sure that the server has ended, and no
    // longer writes to its storage, when the destructor returns.
    ~Radicale() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // A copy would signal and wait for the same process a second time.
    Radicale(const Radicale&) = delete;
    Radicale& operator=(const Radicale&) = delete;

    const std::string& skip_reason() const { return skip_; }
    int port() const { return port_; }
    // The cards of the address book as the server stores them: file name
    // (its href) and text.
    std::map<std::string, std::string> cards() const {
        std::map<std::string, std::string> found;
        const fs::path book = fs::path(storage_) / "collection-root" / "club" / "list";
        // Until the address book has been made on the server its folder is missing, which counts
        // as no cards.
        if (!fs::exists(book)) return found;
        for (const auto& e : fs::directory_iterator(book))
            if (e.path().extension() == ".vcf") found[e.path().filename().string()] = read_file(e.path().string());
        return found;
    }
    // The line end is part of what is looked for, so "Bob Jones" does not match a card for "Bob
    // Jonesson"; both CRLF and bare LF are taken. With several matches the first by file name is
    // returned, with none an empty string.
    std::string href_of(const std::string& fn) const {
        for (const auto& [file, text] : cards())
            if (text.find("FN:" + fn + "\r\n") != std::string::npos || text.find("FN:" + fn + "\n") != std::string::npos)
                return file;
        return "";
    }

private:
    std::string log_, storage_, skip_;
    int port_ = 0;
    pid_t pid_ = 0;
};

// Two separate steps join three places: sync() works between the name file and the vdir,
// vdirsyncer() between the vdir and the server. A change made at one end reaches the other after
// both have run, in the order of its travel.
class SyncWithServer : public ::testing::Test {
protected:
    // The 1 overwrites a country already in the environment, so the result does not hang on the
    // machine's own setting.
    void SetUp() override { ::setenv("KORVELLA_COUNTRY", "US", 1); }
    void TearDown() override { ::unsetenv("KORVELLA_COUNTRY"); }

    TempDir dir;
    // Both paths are built from dir, which therefore has to stay declared before them.
    std::string names = dir.file("CLUB"), vdir = dir.file("vdir");

    // A failed ASSERT here leaves this helper and not the test that called it: the test is marked
    // failed, with vdirsyncer's log, but goes on.
    void vdirsyncer(const std::string& command) {
        const int status = run_program({"vdirsyncer", "-c", dir.file("vdirsyncer.conf"), command, "club"},
                                       dir.file("vdirsyncer.log"));
        ASSERT_EQ(status, 0) << read_file(dir.file("vdirsyncer.log"));
    }
    Result sync(std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"sync"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(names);
        args.push_back(vdir);
        return kvatool(args);
    }
    std::string rows() { return kvatool({"export", names}).out; }
    // Changes the record in the name file directly, leaving the vdir as it was, so the next sync()
    // finds the change on the file's side. The name is given as the file holds it, star included.
    void set_phone(const std::string& name, const std::string& phone) {
        test::change_name(names, name, [&](namefile::NameRecord& r) { r[namefile::F_PHONE] = phone; });
    }
};

// The numbered steps build on each other: each starts from the cards, the rows and the sync state
// that the one before left, so none can be moved or taken out alone.
TEST_F(SyncWithServer, TheRoundTripThroughVdirsyncerLosesNothing) {
    if (run_program({"vdirsyncer", "--version"}, dir.file("version.log")) != 0)
        GTEST_SKIP() << "vdirsyncer cannot be run here (is it installed?)";
    Radicale server(dir);
    if (!server.skip_reason().empty()) GTEST_SKIP() << server.skip_reason();
    const int port = server.port();
    // The request body marks the new collection as a CardDAV address book. Its path has to agree
    // with the folder that cards() reads and with the url in the vdirsyncer configuration.
    ASSERT_EQ(http(port, "MKCOL", "/club/list/",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><mkcol xmlns=\"DAV:\" "
                   "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><set><prop><resourcetype><collection/>"
                   "<CR:addressbook/></resourcetype></prop></set></mkcol>",
                   "application/xml")
                  .status,
              201);
    fs::create_directory(vdir);
    fs::create_directory(dir.file("status"));
    // With conflict_resolution null vdirsyncer picks no winner when a card differs on both sides,
    // so the test must keep such conflicts between the name file and the vdir. Null collections
    // pair the two storages directly.
    write_file(dir.file("vdirsyncer.conf"),
               "[general]\nstatus_path = \"" + dir.file("status") +
                   "/\"\n\n[pair club]\na = \"club_local\"\nb = \"club_server\"\ncollections = null\n"
                   "conflict_resolution = null\n\n[storage club_local]\ntype = \"filesystem\"\npath = \"" + vdir +
                   "/\"\nfileext = \".vcf\"\n\n[storage club_server]\ntype = \"carddav\"\nurl = \"http://127.0.0.1:" +
                   std::to_string(port) + "/club/list/\"\nusername = \"club\"\npassword = \"x\"\n");

    // 1. The name file into the empty vdir, and up to the server.
    write_file(dir.file("in.csv"),
               "name,add1,add3,phone\nAnn *Smith,1 Elm St,\"Dover, DE 19901\",555-1234\n"
               "Bob *Jones,2 Oak Ave,\"Newark, DE 19711\",\nCy *Dahl,3 Ash Ct,\"Lewes, DE 19958\",\n");
    ASSERT_EQ(kvatool({"import", dir.file("in.csv"), names}).status, EXIT_OK);
    ASSERT_EQ(sync().status, EXIT_OK);
    // vdirsyncer wants a pair discovered before its first sync.
    vdirsyncer("discover");
    vdirsyncer("sync");
    ASSERT_EQ(server.cards().size(), 3u);

    // 2. On the server: Dee added, Bob moved, Cy deleted; Ann's card gets
    // a photo and an e-mail the name file has no field for.
    ASSERT_EQ(http(port, "PUT", "/club/list/dee.vcf",
                   crlf({"BEGIN:VCARD", "VERSION:3.0", "UID:dee-1", "FN:Dee Fox", "N:Fox;Dee;;;",
                         "ADR;TYPE=home:;;4 Bay Rd;Dover;DE;19904;", "END:VCARD"}))
                  .status,
              201);
    const std::string bob = server.href_of("Bob Jones");
    std::string text = http(port, "GET", "/club/list/" + bob).body;
    // Checked first because replace() throws when given npos as its position.
    ASSERT_NE(text.find("2 Oak Ave"), std::string::npos) << text;
    text.replace(text.find("2 Oak Ave"), 9, "5 Oak Ave");
    ASSERT_EQ(http(port, "PUT", "/club/list/" + bob, text).status, 201);
    ASSERT_EQ(http(port, "DELETE", "/club/list/" + server.href_of("Cy Dahl")).status, 200);
    const std::string ann = server.href_of("Ann Smith");
    text = http(port, "GET", "/club/list/" + ann).body;
    text.insert(text.find("END:VCARD"), "EMAIL;TYPE=home:ann@example.org\r\nPHOTO;MEDIATYPE=image/jpeg:https://example.org/ann.jpg\r\n");
    ASSERT_EQ(http(port, "PUT", "/club/list/" + ann, text).status, 201);
    // Read back to show that the server itself keeps the photo; if it is gone later, a sync has
    // lost it.
    ASSERT_NE(http(port, "GET", "/club/list/" + ann).body.find("https://example.org/ann.jpg"), std::string::npos);
    vdirsyncer("sync");

    Result r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    std::string got = rows();
    EXPECT_NE(got.find("Dee Fox,4 Bay Rd"), std::string::npos) << got << r.out;
    // The card says "Bob Jones", yet the row keeps its star: the new address came in without the
    // name being rewritten.
    EXPECT_NE(got.find("Bob *Jones,5 Oak Ave"), std::string::npos) << got << r.out;
    EXPECT_EQ(got.find("Cy *Dahl"), std::string::npos) << got << r.out;
    EXPECT_NE(got.find("Ann *Smith,1 Elm St"), std::string::npos) << got << r.out;

    // 3. Ann's phone changed in the name file: the server's card shows it
    // and keeps her photo and e-mail.
    set_phone("Ann *Smith", "555-9999");
    ASSERT_EQ(sync().status, EXIT_OK);
    vdirsyncer("sync");
    text = http(port, "GET", "/club/list/" + ann).body;
    EXPECT_NE(text.find("555-9999"), std::string::npos) << text;
    // The new number has to replace the old one, not stand beside it.
    EXPECT_EQ(text.find("555-1234"), std::string::npos) << text;
    EXPECT_NE(text.find("ann@example.org"), std::string::npos) << text;
    EXPECT_NE(text.find("PHOTO;MEDIATYPE=image/jpeg:https://example.org/ann.jpg"), std::string::npos) << text;

    // 4. Bob changed on both sides: both versions survive, the conflict is told.
    text = http(port, "GET", "/club/list/" + bob).body;
    text.insert(text.find("END:VCARD"), "TEL:555-2222\r\n");
    ASSERT_EQ(http(port, "PUT", "/club/list/" + bob, text).status, 201);
    set_phone("Bob *Jones", "555-1111");
    // Run before sync(), this brings the server's 555-2222 into the vdir while the name file holds
    // 555-1111, so that kvatool is the one to meet the conflict. Bob had no phone before, so both
    // sides differ from the last synced state.
    vdirsyncer("sync");
    r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("conflict: Bob *Jones (phone differ"), std::string::npos) << r.out;
    vdirsyncer("sync");
    // Each side still has its own number after the conflict: 555-1111 in the file, 555-2222 on the
    // server.
    EXPECT_NE(rows().find("555-1111"), std::string::npos);
    EXPECT_NE(http(port, "GET", "/club/list/" + bob).body.find("555-2222"), std::string::npos);

    // 5. A sync cut short at each of its writes, then run again: no one
    // lost or doubled, on the server either.
    ASSERT_EQ(http(port, "PUT", "/club/list/eli.vcf",
                   crlf({"BEGIN:VCARD", "VERSION:3.0", "UID:eli-1", "FN:Eli Gray", "N:Gray;Eli;;;",
                         "ADR;TYPE=home:;;6 Elm St;Dover;DE;19901;", "END:VCARD"}))
                  .status,
              201);
    // Eli is new on the server and Dee's phone is new in the file, so the syncs cut short below
    // have work in both directions.
    set_phone("Dee Fox", "555-3333");
    vdirsyncer("sync");
    for (int stop = 1; stop <= 3; ++stop) {
        test::sync_cut_at(stop, [&] { return sync(); });
    }
    // Besides finishing what the cuts left, this settles Bob's open conflict, with the file's
    // 555-1111 as the winner.
    ASSERT_EQ(sync({"--prefer", "file"}).status, EXIT_OK);
    vdirsyncer("sync");
    got = rows();
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 5) << got;  // the header, Ann, Bob, Dee, Eli
    EXPECT_NE(got.find("Eli Gray"), std::string::npos) << got;
    EXPECT_NE(got.find("555-3333"), std::string::npos) << got;
    // Three cards at first, Dee added, Cy deleted and Eli added make four.
    EXPECT_EQ(server.cards().size(), 4u);
    EXPECT_NE(http(port, "GET", "/club/list/" + bob).body.find("555-1111"), std::string::npos);  // settled for the file
    // One more run must find nothing to do, which shows that the last sync left file and vdir
    // agreeing and that vdirsyncer brought no change back.
    EXPECT_NE(sync().out.find("nothing changed"), std::string::npos);
}

}  // namespace
}  // namespace kva::kvatool
