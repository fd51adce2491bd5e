#include "plugin/statics.h"

namespace Plugin {

namespace {
// Members are constructed in declaration order and destroyed in reverse.
ProcessStatics g_statics;
}  // namespace

ProcessStatics& Statics() { return g_statics; }

}  // namespace Plugin
