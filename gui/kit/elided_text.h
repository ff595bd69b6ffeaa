#pragma once

#include <QString>

class QLabel;

// Sets label's text with every line too wide for a dialog elided in the middle, where a long path
// keeps its start and its file name. A line may take 60 average characters and never more than
// half the width of the label's screen's available area, so a dialog stays on a small or scaled
// screen, its buttons with it. A shortened text is whole in the label's tooltip and accessible
// description.
void setElidedText(QLabel *label, const QString &text);
