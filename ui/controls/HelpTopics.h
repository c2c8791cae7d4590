// The program's help: one page per topic id (resources/help/ID.html, built into the program),
// shown in a help window of its own.
#pragma once

#include <QString>

#include "platform/Types.h"

class QTextBrowser;

// The resource path of a topic's page, or an empty text when there is no such page.
QString HelpTopicPath(u32 topicId);
// Shows the topic in the help window (made on first use, raised afterwards). Null when the topic
// has no page; the window is left as it was then.
QTextBrowser* ShowHelpTopic(u32 topicId);
