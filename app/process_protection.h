#pragma once

// The window comes to hold secrets in its memory: license passwords, key passphrases and, while a
// key is open, the secret key the library unseals. This keeps them out of core files: the process
// is made not dumpable (which also keeps other processes of the same user from reading its memory)
// and its core size limit is set to 0, which holds too where the system dumps processes that are
// not dumpable (fs.suid_dumpable = 2). Called first thing, before any secret is typed or read.
void protectProcessSecrets();
