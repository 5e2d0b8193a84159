#include "framework/LazyIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>

namespace {

class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(std::vector<std::pair<QString, QSize>> files) : m_files(std::move(files)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Loaded().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().availableSizes(mode, state);
    }
    // The files are the program's own resources: asking whether there is a picture
    // reads none of them.
    bool isNull() override { return m_files.empty(); }
    QIconEngine* clone() const override
    {
        auto* copy = new LazyIconEngine(m_files);
        copy->m_icon = m_icon;
        return copy;
    }
    QString key() const override { return QStringLiteral("LazyIconEngine"); }

private:
    const QIcon& Loaded()
    {
        if (!m_icon) {
            m_icon = std::make_shared<QIcon>();
            for (const auto& [file, size] : m_files)
                m_icon->addFile(file, size);
        }
        return *m_icon;
    }

    std::vector<std::pair<QString, QSize>> m_files;
    // Shared with the copies made before the pictures were read and after.
    std::shared_ptr<QIcon> m_icon;
};

} // namespace

QIcon LazyIcon(std::vector<std::pair<QString, QSize>> files)
{
    return QIcon(new LazyIconEngine(std::move(files)));
}
