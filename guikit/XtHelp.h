// XtHelp: the client of the outside help viewer. It starts the viewer when none serves this
// system's clients and hands later requests to the running one through a property on the root
// window (one record per client) and a client message to the viewer's window.
#pragma once

#include <X11/Intrinsic.h>

#include <sys/stat.h>

// The last failure's message.
class XtHelpError {
public:
    XtHelpError() = default;
    ~XtHelpError();
    XtHelpError(const XtHelpError &) = delete;
    XtHelpError &operator=(const XtHelpError &) = delete;
    void setMessage(const char *message);
    const char *getMessage() const { return message_; }

private:
    char *message_ = nullptr;
};

class XtHelp;

// Told of the viewer's start and exit.
class XtHelpNotify {
public:
    virtual ~XtHelpNotify() = default;
    virtual void processCreated(XtHelp *, long pid) {}
    virtual void processExited(long pid) {}
};

// Keeps the viewer's process id and tells its client when the process has ended.
class XtDefaultHelpNotify : public XtHelpNotify {
public:
    void processCreated(XtHelp *client, long pid) override;
    void processExited(long pid) override;
    long pid() const { return pid_; }

private:
    long pid_ = 0;
    XtHelp *client_ = nullptr;
};

class XtHelp {
public:
    // What every client of this system writes at the head of its record.
    static constexpr int client_key = 67890;
    static constexpr int record_size = 1056;
    static constexpr int command_offset = 32;
    static constexpr int window_offset = 8;
    static constexpr const char *atom_name = "HyperHelpAtomV40";

    XtHelp() = default;
    ~XtHelp(); // asks the viewer this client started to quit
    XtHelp(const XtHelp &) = delete;
    XtHelp &operator=(const XtHelp &) = delete;

    // Operations that can fail answer 0 on success and -1 on failure, with the message left in
    // the error object.
    int initialize(Widget parent, XtHelpNotify *notify, XtHelpError *error);
    int setHelpFile(const char *name); // always 0
    // -1 index search, -2 help on help, otherwise a topic of the help file.
    int showHelpOnTopic(int topic);
    int showTableOfContents();
    int terminate();
    const char *getMessage() const;
    void processExited();

    int startViewer(const char *command, char registerClient);
    int setupCommunications();
    int sendEvent(char *command);

    long viewerPid() const { return pid_; }
    const char *helpFile() const { return help_file_; }
    bool helpFileValid() const { return help_file_valid_ != 0; }

private:
    void fail(const char *message);
    Widget parent_ = nullptr;
    long pid_ = 0;
    char *help_file_ = nullptr;
    int help_file_valid_ = 0;
    XtHelpError *error_ = nullptr;
    bool own_error_ = false;
    XtHelpNotify *notify_ = nullptr;
};

// Path helpers; texts live in buffers of 1024 bytes, and longer ones are refused (-1).
constexpr int kp_path_max = 1024;
int find_in_path(const char *variable, char *name, int mode, char *result);
int which(char *name, int mode, char *result);
int pstat(char *path, struct stat *info);
char *modbasename(char *path, const char *name);
int set_env(char *program);

// The program's help client, which the shared dialogs (the print dialog's Help) ask; the tool
// creates and initialises it, and it stays null until then.
extern XtHelp *help;
