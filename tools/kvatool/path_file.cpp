#include "kvatool/path_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "platform/device_error.h"
#include "platform/posix_disk.h"
#include "platform/posix_record_file.h"
#include "platform/unique_fd.h"

namespace kva::kvatool {

namespace {

class BatchedRecordFile : public platform::RecordFile {
public:
    explicit BatchedRecordFile(std::unique_ptr<platform::RecordFile> file) : file_(std::move(file)) {}
    ~BatchedRecordFile() override {
        try {
            hand_over();
        } catch (const platform::DeviceError&) {
            // The file is marked out of date; what was handed over is rebuilt.
        }
    }

    void read(int record, platform::RecordBytes& out) override {
        auto it = pending_.find(record);
        if (it != pending_.end()) {
            out = it->second;
            return;
        }
        file_->read(record, out);
    }
    void read_many(int record, int count, std::uint8_t* out) override {
        hand_over();
        file_->read_many(record, count, out);
    }
    void write(int record, const platform::RecordBytes& bytes) override { pending_[record] = bytes; }
    void sync() override {
        hand_over();
        file_->sync();
    }
    std::int64_t size() override {
        hand_over();
        return file_->size();
    }

private:
    // Writes the pending records, each run of consecutive ones in one call.
    void hand_over() {
        std::vector<std::uint8_t> run;
        auto it = pending_.begin();
        while (it != pending_.end()) {
            const int first = it->first;
            int next = first;
            run.clear();
            for (; it != pending_.end() && it->first == next; ++it, ++next)
                run.insert(run.end(), it->second.begin(), it->second.end());
            file_->write_many(first, next - first, run.data());
            pending_.erase(pending_.begin(), it);
        }
    }

    std::unique_ptr<platform::RecordFile> file_;
    std::map<int, platform::RecordBytes> pending_;
};

}  // namespace

std::unique_ptr<platform::RecordFile> batch_writes(std::unique_ptr<platform::RecordFile> file) {
    return std::make_unique<BatchedRecordFile>(std::move(file));
}

std::unique_ptr<platform::RecordFile> open_path_records(const std::string& path, bool read_only) {
    int flags = (read_only ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC;
    platform::UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd.valid()) platform::throw_for_errno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) platform::throw_for_errno(errno, path);
    if (!S_ISREG(st.st_mode)) platform::throw_for_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    return std::make_unique<platform::PosixRecordFile>(std::move(fd), path, read_only);
}

}  // namespace kva::kvatool
