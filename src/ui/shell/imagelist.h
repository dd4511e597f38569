#pragma once

#include <QIcon>

// The program's small pictures, 16 × 16: 0 arrow left, 1 arrow right, 2 arrow up,
// 3 arrow down, 4 three dots (the button of a reference edit).
QIcon ImageListIcon(int AIndex);
