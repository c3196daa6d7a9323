#pragma once
// Never-reused 32-bit ids for sidebar hosts, display sessions, selection zones and list drag types.
// They stand where identity was once a truncated object hash: freed addresses come back and
// truncated 64-bit pointers collide, ids from one counter do neither (within 2^32 - 1 of them).

#include <QtGlobal>

// A fresh id, never 0, unique for the life of the process; callable from any thread.
quint32 nextUniqueId();
