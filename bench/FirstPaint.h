#pragma once

// The start-up benchmark's end mark, shared by the program's bench driver module and
// the bare windows: once a widget of a main window has had its first paint event,
// and the paint that it is part of is over (the next turn of the loop), `atEnd`
// runs with the moment on CLOCK_MONOTONIC, which is the same clock in every process.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QObject>
#include <QWidget>

#include <ctime>
#include <functional>
#include <utility>

class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(std::function<void(double)> atEnd) : m_atEnd(std::move(atEnd))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<QMainWindow*>(static_cast<QWidget*>(watched)->window())) {
            m_seen = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    m_atEnd(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void(double)> m_atEnd;
    bool m_seen = false;
};
