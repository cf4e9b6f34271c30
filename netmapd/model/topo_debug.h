// TopoDebug: the topology model's debug stream, two switchable channels on standard output.
// Callers test the flag before composing a message, so an idle channel costs one test.
#pragma once

class TopoDebug {
public:
    static TopoDebug BEHAVIOR;
    static TopoDebug PERSIST;

    bool is_on() const { return flag != 0; }
    explicit operator bool() const { return is_on(); }
    void set_on() { flag = 1; }

    TopoDebug& operator<<(int value);
    // Flushes standard output after a text that begins with a newline.
    TopoDebug& operator<<(const char* text);
    TopoDebug& operator<<(const void* address);

    int flag = 0;
};
