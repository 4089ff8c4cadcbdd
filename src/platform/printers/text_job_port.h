#pragma once
// A text printout as a job of its own (a spooler's, a CUPS queue's): the
// page ends where the printout's form feeds say. The line end that follows
// a form feed is no line on the next page (a letter ends in FF CR LF, and
// the next one begins on the top line), and a form feed that ends the
// printout is left out, as the end of the job ends the page: no blank
// last page. A file or a device gets the bytes as they are.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/printers/printer_port.h"

namespace kva::platform {

// The form feeds and line ends of a text printout, a write at a time.
class FormFeedLineEnds {
public:
    // The bytes that go on for these. A form feed is held until the next
    // byte shows that the printout goes on.
    std::string take(std::string_view bytes);
    // How many of the bytes last given to take were wholly sent when
    // `sent` bytes of what it gave got through.
    std::size_t taken_within(std::string_view bytes, std::size_t sent) const;
    // The printout ended: a form feed still held is dropped.
    void restart() { state_ = before_ = State::plain; }

private:
    enum class State {
        plain,
        form_feed,       // held
        form_feed_cr,    // held, its carriage return dropped
        form_feed_line,  // held, its line end dropped
    };
    static void step(State& state, char c, std::string& out);

    State state_ = State::plain;
    State before_ = State::plain;  // as the last take began
};

class TextJobPort : public PrinterPort {
public:
    explicit TextJobPort(std::unique_ptr<PrinterPort> port) : port_(std::move(port)) {}

    void open() override { port_->open(); }
    bool is_open() const override { return port_->is_open(); }
    void write(std::string_view bytes) override;
    void write_counted(std::string_view bytes, std::size_t& sent) override;
    void end_job() override {
        form_feeds_.restart();
        port_->end_job();
    }
    void set_job_title(std::string_view title) override { port_->set_job_title(title); }
    bool keeps_cut_off_output() const override { return port_->keeps_cut_off_output(); }
    bool drops_cut_off_jobs() const override { return port_->drops_cut_off_jobs(); }
    void set_stop_wanted(std::function<bool()> stop_wanted) override { port_->set_stop_wanted(std::move(stop_wanted)); }
    void close() override {
        form_feeds_.restart();
        port_->close();
    }

    const PrinterPort& inner() const { return *port_; }

private:
    std::unique_ptr<PrinterPort> port_;
    FormFeedLineEnds form_feeds_;
};

}  // namespace kva::platform
