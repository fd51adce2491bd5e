// The streams' video processors: the media SDK's rotation and copy processors behind the
// streams' processor interface. The module installs MakeVppStreamProcessor as the factory.
#pragma once

#include "plugin/stream_processor.h"

std::unique_ptr<StreamProcessor> MakeVppStreamProcessor(StreamProcessorKind kind);
