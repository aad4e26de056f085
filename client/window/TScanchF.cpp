/*
 * Lets the user choose between a local scan source and a server address. The enabled state of the
 * two edit boxes is the whole record of that choice: prepare and both click handlers enable one
 * box and disable the other, and localChosen reads it back. Both boxes start enabled, so prepare
 * has to run before the dialog is shown. The texts stay in the boxes for the caller, while a
 * picked source index goes straight into the shared ClientState, before OK or Cancel is pressed.
 */
#include "client/window/TScanchF.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "client/core/LocalScan.h"
#include "client/window/TSearchF.h"
#include "platform/twain/TwainManager.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

namespace tarvix::client {

TScanchF::TScanchF(ClientState& state, twain::TTwainManager& manager, const LanguageTable& language,
                   QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_state(state),
      m_manager(manager),
      m_language(language) {
  setObjectName("ScanchF");
  setFixedSize(241, 156);
  setModal(true);

  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 8, 196, 16);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(8, 26, 196, 23);
  Edit1->setReadOnly(true);
  ToolButton1 = new QToolButton(this);
  ToolButton1->setObjectName("ToolButton1");
  ToolButton1->setText(QStringLiteral("..."));
  ToolButton1->setGeometry(208, 26, 25, 23);

  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(8, 58, 196, 16);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setGeometry(8, 76, 196, 23);
  ToolButton2 = new QToolButton(this);
  ToolButton2->setObjectName("ToolButton2");
  ToolButton2->setText(QStringLiteral("..."));
  ToolButton2->setGeometry(208, 76, 25, 23);

  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(76, 120, 75, 27);
  Button1->setDefault(true);
  Button2 = new QPushButton(this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(158, 120, 75, 27);

  // A click into a box chooses its kind; the buttons beside the boxes do the same.
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
  // Qt does not support exceptions that leave a slot, so each handler runs inside RunGuarded. The
  // returned lambda copies the handler pointer, because the parameter of guarded is gone by the
  // time of a click.
  const auto guarded = [this](void (TScanchF::*handler)()) {
    return [this, handler] { ui::RunGuarded(this, [&] { (this->*handler)(); }); };
  };
  connect(ToolButton1, &QToolButton::clicked, this, guarded(&TScanchF::Edit1Click));
  connect(ToolButton2, &QToolButton::clicked, this, guarded(&TScanchF::Edit2Click));
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TScanchF::prepare(bool local, const QString& localName, const QString& address) {
  Edit1->setEnabled(local);
  Edit2->setEnabled(!local);
  Edit1->setText(localName);
  Edit2->setText(address);
}

bool TScanchF::localChosen() const {
  // isEnabled gives the effective state: were the whole dialog disabled, this would be false even
  // with local chosen.
  return Edit1->isEnabled();
}

void TScanchF::Edit1Click() {
  // From here on OK means local, whatever follows.
  Edit1->setEnabled(true);
  Edit2->setEnabled(false);
  // An empty result ends in the message with PendingSourceIndex untouched; the kind has already
  // changed to local by then.
  const std::optional<int> picked = PickLocalSource(m_manager);
  if (!picked) {
    ui::MessageBox::show(this, QString::fromStdString(m_language.text("m025")));
    return;
  }
  // A negative value is the cancel and is stored too, so the index can be negative while Edit1
  // still shows an earlier name.
  m_state.PendingSourceIndex = *picked;
  // After a cancel the box keeps its old text.
  if (*picked >= 0)
    Edit1->setText(QString::fromStdString(SourceProductName(m_manager, *picked)));
}

// The boxes switch before the search opens, so the choice stays remote even when the search is
// cancelled. Until setSearchWindow has been called, this does nothing more than switch.
void TScanchF::Edit2Click() {
  Edit1->setEnabled(false);
  Edit2->setEnabled(true);
  // Its result is not looked at: Select has already written the address into Edit2.
  if (m_search != nullptr)
    m_search->exec();
}

void TScanchF::ApplyTexts(const LanguageTable& language) {
  const auto text = [&language](const char* key) {
    return QString::fromStdString(language.text(key));
  };
  Label1->setText(text("m014"));
  Label2->setText(text("m015"));
  Edit2->setToolTip(text("m017"));
  Button1->setText(text("m018"));
  Button2->setText(text("m019"));
  setWindowTitle(text("m016"));
}

bool TScanchF::eventFilter(QObject* watched, QEvent* event) {
  // Qt hands a disabled widget's mouse events to its filters as well: a greyed box
  // takes no click.
  const auto* box = qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::MouseButtonRelease && box != nullptr && box->isEnabled() &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Edit1)
      ui::RunGuarded(this, [this] { Edit1Click(); });
    else if (watched == Edit2)
      ui::RunGuarded(this, [this] { Edit2Click(); });
  }
  // The handler's dialog has already closed when the event is passed on, so the box finishes its
  // own mouse handling afterwards.
  return QDialog::eventFilter(watched, event);
}

void TScanchF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui::CentreOnParent(this);
}

}  // namespace tarvix::client
