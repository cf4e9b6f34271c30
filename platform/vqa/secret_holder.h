// A process that holds passwords, keys or communities keeps them out of core files and away
// from other processes of its account that would attach to it.
#pragma once

namespace vqa {

// Turns off core files and debugger attach (the process stops being dumpable), unless
// QX_CORE_DUMPS=1 asks for them. Safe to call more than once.
void keep_secrets_from_dumps();

} // namespace vqa
