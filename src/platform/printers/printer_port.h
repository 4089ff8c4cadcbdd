#pragma once
// The printer: bytes out, each write may fail.
#include <cstddef>
#include <functional>
#include <string_view>

namespace kva::platform {

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // Opens the device (or checks that the spooler can be started).
    // Throws DeviceError when it cannot.
    virtual void open() = 0;
    virtual bool is_open() const = 0;
    // Sends bytes; throws DeviceError on a fault or when the printer takes
    // nothing for 10 seconds. Bytes after a failed one are not sent.
    virtual void write(std::string_view bytes) = 0;
    // Sends bytes as write does, and counts in sent the bytes that got
    // through, also when it throws part of the way. This one sends them one
    // by one; a port that knows how much of a longer write got through
    // sends them in one go.
    virtual void write_counted(std::string_view bytes, std::size_t& sent) {
        for (sent = 0; sent < bytes.size(); ++sent) write(bytes.substr(sent, 1));
    }
    // What the printouts from now on are, for a printer that names its jobs
    // ("KORVELLA labels DEMO"); the others leave it.
    virtual void set_job_title(std::string_view /*title*/) {}
    // The paper of the next job's pages, in points, for a printer that is
    // told it (a CUPS queue taking a PDF); the others leave it.
    virtual void set_job_paper(double /*width*/, double /*height*/) {}
    // The printout is complete: a spooler job is handed over, a file flushed.
    virtual void end_job() = 0;
    // The lines that follow, up to the next label block or the end of the
    // printout, are one label of `lines` printed lines. Only a printer that
    // puts labels on a sheet (the PDF printer) does anything with it; the
    // others print the bytes as they come. May throw DeviceError.
    virtual void begin_label_block(int /*lines*/) {}
    // True for a printer that puts label blocks on a sheet: the bytes
    // before a block must reach it before the block begins.
    virtual bool places_labels() const { return false; }
    // True for a printer that puts each label block on an envelope of its
    // own rather than on a sheet of labels.
    virtual bool puts_labels_on_envelopes() const { return false; }
    // True for a printer that sets its own pages (the PDF printer) and
    // closes up an empty address line of a label or letter between filled
    // ones, as a mail merge does.
    virtual bool closes_up_blank_lines() const { return false; }
    // True when the next printout goes on from where a failed one stopped
    // (a file or a device); false when a failure ends the job, so that the
    // next printout begins on fresh paper (a spooler, the PDF printer).
    virtual bool keeps_cut_off_output() const { return true; }
    // True when a failure throws away the whole job it cut off (cancelled,
    // so that no half job prints): what went before it in the job is not
    // printed either.
    virtual bool drops_cut_off_jobs() const { return false; }
    // Asked while a call waits for a printer that does not answer: true
    // ends the wait at once, as a failure. Whoever builds the platform
    // answers it from the keyboard (Esc); a printer that cannot wait long
    // leaves it.
    virtual void set_stop_wanted(std::function<bool()> /*stop_wanted*/) {}
    virtual void close() = 0;
};

}  // namespace kva::platform
