#pragma once

// An icon whose pictures are read from their files only when something first asks
// for one: reading an image looks for the image format plugins, and loads them,
// which a start-up that shows no icon (the offscreen platform, a window manager
// that asks later) need not wait for.
#include <QIcon>
#include <QSize>
#include <QString>

#include <utility>
#include <vector>

// Each file holds the picture of the size beside it.
QIcon LazyIcon(std::vector<std::pair<QString, QSize>> files);
