/*
 * Turns a completed left click on a label into a request to open its address, and can record such
 * requests inside the process instead. The two classes meet only in QDesktopServices: openUrl
 * looks up a handler by scheme, so a live recorder receives the address without the label knowing
 * of it.
 */
#include "platform/ui/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPalette>

namespace tarvix::ui {

LinkLabel::LinkLabel(const QUrl& url, QWidget* parent) : QLabel(parent), m_url(url) {
  setTextFormat(Qt::PlainText);
  setText(url.toString());
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
  setPalette(colours);
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  // Taken here, so that the press does not reach the window under the label.
  event->setAccepted(event->button() == Qt::LeftButton);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the label and released outside it opens nothing.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    event->ignore();
    return;
  }
  event->accept();
  QDesktopServices::openUrl(m_url);
  Q_EMIT opened(m_url);
}

RecordedUrlOpens::RecordedUrlOpens() {
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

RecordedUrlOpens::~RecordedUrlOpens() {
  // Both schemes go back to the desktop; a handler registered before this object is not restored.
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void RecordedUrlOpens::open(const QUrl& url) {
  m_urls.push_back(url);
}

}  // namespace tarvix::ui
