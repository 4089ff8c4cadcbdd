#pragma once
// A CUPS scheduler of a test's own: its own folders under a temporary
// folder, listening on its own domain socket (CUPS_SERVER points there
// while it runs), with two queues whose backend (a small script of the
// test's) keeps each job: its data, title and options. "kvapdf" is the
// default queue; "closed" accepts no jobs. It is stopped when the object
// goes, also when the test fails. When cupsd cannot be started here (not
// installed, no permission), skip_reason() says why.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kva::test {

struct KeptJob {
    int id = 0;
    std::string title;
    std::string options;  // as the backend got them: "media=... print-scaling=none ..."
    std::string data;     // the document as sent
    std::string data_path;
};

class TestCupsd {
public:
    TestCupsd();
    ~TestCupsd();
    TestCupsd(const TestCupsd&) = delete;
    TestCupsd& operator=(const TestCupsd&) = delete;

    // Empty when it runs.
    const std::string& skip_reason() const { return skip_reason_; }
    // The jobs kept so far, in order; waits until there are at least
    // `count` of them (at most the time-out).
    std::vector<KeptJob> jobs(std::size_t count = 0,
                              std::chrono::milliseconds time_out = std::chrono::seconds(20)) const;

    // How many jobs the scheduler was given, on every queue, printed or not.
    int jobs_given() const;
    // How many of them are still to print (pending, held or printing);
    // waits until none is (at most the time-out).
    int jobs_to_print(std::chrono::milliseconds time_out = std::chrono::seconds(20)) const;

    // Stops the scheduler (SIGSTOP): it takes connections and bytes, as
    // the kernel holds them, but answers nothing until resumed.
    void freeze();
    void resume();

private:
    void start();
    void stop();

    std::filesystem::path folder_;
    std::filesystem::path out_;
    std::string socket_;
    std::optional<std::string> old_server_;
    pid_t pid_ = -1;
    std::string skip_reason_;
};

}  // namespace kva::test
