/*
 * Wraps a Qt socket notifier so that its owner may drop the watch even from within the callback,
 * and posts single pieces of work to the application's event queue.
 */
#include "platform/DescriptorWatch.h"

#include <QCoreApplication>
#include <QSocketNotifier>

DescriptorWatch::DescriptorWatch(int fd, Kind kind, std::function<void()> onReady)
    : m_pNotifier(new QSocketNotifier(fd, kind == Kind::Read ? QSocketNotifier::Read : QSocketNotifier::Write))
{
    // The callback lives in the connection, not in the watch, so it stays intact until the
    // notifier is deleted, even when it destroys its own watch.
    QObject::connect(m_pNotifier, &QSocketNotifier::activated, m_pNotifier,
                     [onReady = std::move(onReady)] { onReady(); });
}

DescriptorWatch::~DescriptorWatch()
{
    // Disabled, it calls nothing more; deleted later, since this may run inside
    // the notifier's own signal.
    m_pNotifier->setEnabled(false);
    m_pNotifier->deleteLater();
}

void DescriptorWatch::SetEnabled(bool enabled)
{
    m_pNotifier->setEnabled(enabled);
}

bool DescriptorWatch::IsEnabled() const
{
    return m_pNotifier->isEnabled();
}

bool RunOnNextLoopTurn(std::function<void()> work)
{
    QCoreApplication* loop = QCoreApplication::instance();
    if (!loop)
        return false;
    return QMetaObject::invokeMethod(loop, std::move(work), Qt::QueuedConnection);
}
