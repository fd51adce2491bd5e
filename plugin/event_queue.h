// The transform's event queue, answering as the platform's own queue does (GetEvent with and
// without waiting, one BeginGetEvent subscriber at a time, Shutdown), with the subscriber's
// callback run on a worker of its own: the platform's queue calls it through a work item, and
// its work queues keep a little memory of every item, two events a frame on every pin.
#pragma once

#include <windows.h>
#include <mfidl.h>

// S_OK with a new queue in *queue.
HRESULT CreateTransformEventQueue(IMFMediaEventQueue** queue);
