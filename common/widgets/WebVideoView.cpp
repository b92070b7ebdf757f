/*
 * Defines the destructor out of line, where GCC and Clang emit the vtable.
 */
#include "WebVideoView.h"

WebVideoView::~WebVideoView() = default;
