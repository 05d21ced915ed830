// The process-wide display manager as the library's own threads use it: a manager is published
// only once it is whole, and the timer's thread reads the pointer atomically while a host makes
// or deletes a manager on another thread.
#pragma once

class CDisplayManage;

namespace vyrel::display {

// The manager made last, or null.
CDisplayManage* published_display();
// Makes display the process-wide manager; called at the end of its constructor.
void publish_display(CDisplayManage* display);
// Clears the process-wide manager if it is display; a newer one stays.
void withdraw_display(CDisplayManage* display);

} // namespace vyrel::display
