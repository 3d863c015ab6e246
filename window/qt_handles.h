// What the Qt half of the window layer's handles point at: an icon is its image, a
// painting context the painter of the window that paints. Private to window/*_qt.cpp.
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "platform/win32.h"

struct HICON__ {
    QImage image;
};

struct HDC__ {
    QPainter* painter;
    QWidget* widget;
};
