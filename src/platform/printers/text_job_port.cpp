/*
 * Reshapes the page ends of a text printout before the wrapped port gets it. Each write runs
 * through a state machine that outlives the call, so a form feed and its line end may arrive in
 * separate writes. When the wrapped port fails, the same steps are replayed to turn its count into
 * one of the caller's bytes.
 */
#include "platform/printers/text_job_port.h"

#include "platform/shared/device_error.h"

namespace kva::platform {

namespace {

constexpr char LF = 10, FF = 12, CR = 13;

}  // namespace

void FormFeedLineEnds::step(State& state, char c, std::string& out) {
    if (state == State::form_feed && c == CR) {
        state = State::form_feed_cr;
        return;
    }
    if ((state == State::form_feed || state == State::form_feed_cr) && c == LF) {
        state = State::form_feed_line;
        return;
    }
    if (state != State::plain) out += FF;  // the printout goes on: the held one counts
    // Of two form feeds in a row, the first has just gone out and the second is now held.
    if (c == FF) {
        state = State::form_feed;
        return;
    }
    state = State::plain;
    out += c;
}

std::string FormFeedLineEnds::take(std::string_view bytes) {
    before_ = state_;
    std::string out;
    out.reserve(bytes.size() + 1);
    for (char c : bytes) step(state_, c, out);
    return out;
}

std::size_t FormFeedLineEnds::taken_within(std::string_view bytes, std::size_t sent) const {
    State state = before_;
    std::string out;
    std::size_t count = 0;
    for (char c : bytes) {
        step(state, c, out);
        // For FF CR LF A, take gives FF A. If one byte of that got through, the count is 3, as A
        // needs both.
        if (out.size() > sent) break;
        ++count;
    }
    return count;
}

void TextJobPort::write(std::string_view bytes) {
    std::size_t sent = 0;
    write_counted(bytes, sent);
}

void TextJobPort::write_counted(std::string_view bytes, std::size_t& sent) {
    sent = 0;
    const std::string out = form_feeds_.take(bytes);
    std::size_t out_sent = 0;
    try {
        port_->write_counted(out, out_sent);
    } catch (const DeviceError&) {
        sent = form_feeds_.taken_within(bytes, out_sent);
        form_feeds_.restart();  // the failure ended the job
        throw;
    }
    sent = bytes.size();
}

}  // namespace kva::platform
