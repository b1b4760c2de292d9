/*
 * Turns a byte buffer into a file and runs the picture checks on what loads from it. PictureFile
 * makes a private folder once and reuses one path, so each put() replaces the previous input.
 * loadAndExercise() accepts a picture::Error as a normal refusal, while a broken check aborts.
 */
#pragma once
// PNG and BMP are only read from files, chosen by extension: each input is written to one
// file on a memory-backed folder and loaded from there.
#include "PictureChecks.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace fuzzcheck {

class PictureFile {
public:
    explicit PictureFile(const char* extension)
    {
        const char* base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string dir = std::string(base) + "/vantorel-fuzz-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so dir holds the real name only after
        // this call.
        if (!::mkdtemp(dir.data())) std::abort();
        m_dir = dir;
        m_path = dir + "/input." + extension;
    }
    // The file goes first because rmdir removes only an empty folder.
    ~PictureFile()
    {
        ::unlink(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }

    QString put(const uint8_t* data, size_t size) const
    {
        // O_TRUNC drops the tail of a longer earlier input.
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        // write() may take fewer bytes than asked, so the loop continues from what was done.
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += size_t(n);
        }
        ::close(fd);
        return QString::fromStdString(m_path);
    }

private:
    std::string m_dir;
    std::string m_path;
};

inline int loadAndExercise(const PictureFile& file, const uint8_t* data, size_t size)
{
    try {
        const picture::Picture p = picture::Picture::loadFromFile(file.put(data, size));
        require(p.isEmpty() == (size == 0), "only an empty file gives an empty picture");
        exercise(p);
    } catch (const picture::Error&) {
    }
    return 0;
}

} // namespace fuzzcheck
