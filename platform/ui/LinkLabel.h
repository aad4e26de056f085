#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QUrl>

namespace tarvix::ui {

// The link label of the about boxes: shows a web address underlined in the link colour,
// with a hand cursor over it; a click with the left button opens the address with the
// desktop's handler for it (the web browser), through QDesktopServices::openUrl.
// Main thread.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QUrl& url, QWidget* parent = nullptr);
  QUrl url() const { return m_url; }

 Q_SIGNALS:
  void opened(const QUrl& url);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QUrl m_url;
};

// For tests: handles http and https addresses for its lifetime instead of the desktop,
// so that no browser starts, and records every address opened. Main thread.
class RecordedUrlOpens : public QObject {
  Q_OBJECT

 public:
  RecordedUrlOpens();
  ~RecordedUrlOpens() override;
  const QList<QUrl>& urls() const { return m_urls; }

 public Q_SLOTS:
  void open(const QUrl& url);

 private:
  QList<QUrl> m_urls;
};

}  // namespace tarvix::ui
