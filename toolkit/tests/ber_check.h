// Reads an encoding back with an independent BER reader (openssl asn1parse, run from an
// argument vector) and gives its structure one line per element: "<depth> <cons|prim> <tag>"
// with the value after " :" for primitives openssl shows.
#pragma once

#include "vqa/asn1_value.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Writes the encoding to a temporary file, has a forked openssl parse it, collects the output
// through a pipe and turns each element's row into a normalized line. When the file or the pipe
// cannot be made, the list is empty and *ok keeps the caller's value, so callers should initialize
// it.
inline std::vector<std::string> ber_structure(const Asn1Value& value, bool* ok = nullptr) {
    char path[] = "/tmp/toolkit_berXXXXXX";
    int fd = mkstemp(path);
    std::vector<std::string> lines;
    if (fd < 0)
        return lines;
    const DataUnit& bytes = value.encoding();
    (void)!write(fd, bytes.data(), bytes.length());
    close(fd);
    int out[2];
    if (pipe(out) != 0)
        return lines;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(out[0]);
        execlp("openssl", "openssl", "asn1parse", "-inform", "DER", "-in", path, (char*)nullptr);
        _exit(127);
    }
    // The parent's copy of the write end must be closed, or the read loop would never see end of
    // file.
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(path);
    if (ok)
        *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto d = line.find("d=");
        auto kind = line.find("cons:") != std::string::npos ? "cons" : "prim";
        auto colon = line.find(kind);
        if (d == std::string::npos || colon == std::string::npos)
            continue;
        // For the row "2:d=1  hl=2 l=   1 prim: INTEGER           :05" the depth is "1", the text
        // after "prim:" collapses to "INTEGER :05", and the line becomes "1 prim INTEGER :05".
        // Trailing blanks are dropped.
        std::string depth = line.substr(d + 2, line.find(' ', d) - d - 2);
        std::string rest = line.substr(colon + 5);
        // Collapse runs of blanks; keep ":value".
        std::string norm;
        bool blank = false;
        for (char c : rest) {
            if (c == ' ') {
                blank = true;
                continue;
            }
            if (blank && !norm.empty())
                norm += ' ';
            blank = false;
            norm += c;
        }
        lines.push_back(depth + " " + kind + " " + norm);
    }
    return lines;
}
