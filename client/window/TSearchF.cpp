/*
 * Runs a server search for as long as the dialog is shown. showEvent and hideEvent start and end
 * it through FormShow and FormHide. In between, Timer1 repeats the request and retries a missing
 * listener, Timer2 moves the progress bar, and the listener's callback turns replies into table
 * rows. The listener, the rows and the two failure flags are set up anew at each opening. Select
 * copies the current row's address into the box given by setAddressBox and accepts the dialog.
 */
#include "client/window/TSearchF.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <optional>

#include "common/Protocol.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

namespace tarvix::client {

namespace {
// The progress bar counts 1 to this and starts again.
constexpr int kSearchProgressMaximum = 15;
// Fifteen steps of 800 ms fill the bar in 12 s. It shows only that the search is alive and is not
// tied to the resend interval or to answers.
constexpr std::chrono::milliseconds kProgressStep{800};
}  // namespace

TSearchF::TSearchF(DiscoveryEndpoints endpoints, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_endpoints(std::move(endpoints)) {
  setObjectName("SearchF");
  setModal(true);
  // The design's outer 392 x 204 less the frame of a tool window.
  resize(384, 177);

  NextGrid1 = new QTableWidget(0, 2, this);
  NextGrid1->setObjectName("NextGrid1");
  // Both header items must exist before ApplyTexts runs: horizontalHeaderItem returns null for a
  // column without one, and ApplyTexts uses the result unchecked.
  NextGrid1->setHorizontalHeaderItem(0, new QTableWidgetItem);
  NextGrid1->setHorizontalHeaderItem(1, new QTableWidgetItem);
  NextGrid1->setColumnWidth(0, 110);
  NextGrid1->setColumnWidth(1, 245);
  NextGrid1->horizontalHeader()->setStretchLastSection(true);
  NextGrid1->verticalHeader()->setDefaultSectionSize(20);
  NextGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  NextGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  NextGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);

  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  QProgressBar1 = new QProgressBar(this);
  QProgressBar1->setObjectName("QProgressBar1");
  QProgressBar1->setFixedSize(161, 9);
  QProgressBar1->setRange(0, kSearchProgressMaximum);
  QProgressBar1->setValue(0);
  QProgressBar1->setTextVisible(false);
  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(this);
  Button2->setObjectName("Button2");
  connect(Button1, &QPushButton::clicked, this, &TSearchF::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(DiscoveryResendInterval);
  connect(Timer1, &QTimer::timeout, this, &TSearchF::Timer1Timer);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(kProgressStep);
  connect(Timer2, &QTimer::timeout, this, &TSearchF::Timer2Timer);

  auto* progress = new QVBoxLayout;
  progress->addWidget(Label1);
  progress->addWidget(QProgressBar1);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(progress);
  bottom->addStretch(1);
  bottom->addWidget(Button1);
  bottom->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 6);
  layout->addWidget(NextGrid1, 1);
  layout->addLayout(bottom);
}

// The listener goes with the dialog; its destructor stops its thread.
TSearchF::~TSearchF() = default;

void TSearchF::ApplyTexts(const LanguageTable& language) {
  const auto text = [&language](const char* key) {
    return QString::fromStdString(language.text(key));
  };
  setWindowTitle(text("m029"));
  Button1->setText(text("m030"));
  Button2->setText(text("m019"));
  NxTextColumn1()->setText(text("m031"));
  NxTextColumn2()->setText(text("m032"));
  Label1->setText(text("m033"));
}

void TSearchF::setAddressBox(QLineEdit* box) {
  m_addressBox = box;
}

QTableWidgetItem* TSearchF::NxTextColumn1() const {
  return NextGrid1->horizontalHeaderItem(0);
}

QTableWidgetItem* TSearchF::NxTextColumn2() const {
  return NextGrid1->horizontalHeaderItem(1);
}

void TSearchF::FormShow() {
  // Select stays disabled until IdUDPServer1UDPRead has added the first row, as there is nothing
  // to choose before that.
  Button1->setEnabled(false);
  NextGrid1->setRowCount(0);
  m_listenFailureSaid = false;
  m_sendFailureSaid = false;
  // The listener is on before the first request, so no early answer is missed.
  if (switchListenerOn())
    sendRequest();
  QProgressBar1->setValue(0);
  // The timers start even when the listener could not be switched on, because the tick of Timer1
  // is what tries again.
  Timer1->start();
  Timer2->start();
}

void TSearchF::FormHide() {
  // Timer1 has to stop along with the listener; its next tick would find the pointer null and
  // switch the listener on again behind a hidden dialog.
  Timer1->stop();
  Timer2->stop();
  IdUDPServer1.reset();  // answers still on their way are dropped with it
}

void TSearchF::Timer1Timer() {
  // Without a listener nobody would hear the answers.
  if (IdUDPServer1 || switchListenerOn())
    sendRequest();
}

void TSearchF::Timer2Timer() {
  // Example: 14 goes to 15, then 16 is over the maximum and becomes 1. The value 0 is seen only
  // between an opening and the first tick.
  const int next = QProgressBar1->value() + 1;
  QProgressBar1->setValue(next > kSearchProgressMaximum ? 1 : next);
}

void TSearchF::IdUDPServer1UDPRead(const std::string& bytes, const std::string& address) {
  const std::optional<std::string> text = protocol::ReadDiscoveryReply(bytes);
  if (!text)
    return;
  // The limit is tested first, so a full list costs no search through its rows. A repeated answer
  // leaves the row of the first one as it is, even if the description has changed.
  const QString sender = QString::fromStdString(address);
  if (NextGrid1->rowCount() >= kMaxListedServers || listed(sender))
    return;
  Button1->setEnabled(true);
  // The count before the insertion is the index of the new row: with two rows present, the third
  // goes to index 2. Sorting must stay off, since it could move the row between the two setItem
  // calls. The first row becomes the current one, so Select has a target without a click, and
  // later rows leave the selection alone.
  const int row = NextGrid1->rowCount();
  NextGrid1->insertRow(row);
  NextGrid1->setItem(row, 0, new QTableWidgetItem(sender));
  // Shown as plain text; the reader cut it without splitting a character.
  NextGrid1->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(text->data(), text->size())));
  if (row == 0)
    NextGrid1->setCurrentCell(0, 0);
}

void TSearchF::Button1Click() {
  // currentRow is -1 when no cell is current, and the QPointer is null once the box has been
  // destroyed; in both cases the dialog still closes with OK. The text is written before accept,
  // so it is in place when exec returns to the caller.
  const int row = NextGrid1->currentRow();
  if (row >= 0 && m_addressBox)
    m_addressBox->setText(NextGrid1->item(row, 0)->text());
  accept();
}

std::uint16_t TSearchF::listenerPort() const {
  return IdUDPServer1 ? IdUDPServer1->port() : 0;
}

bool TSearchF::switchListenerOn() {
  try {
    // When the constructor throws, the assignment does not happen and the pointer stays null,
    // which is how Timer1Timer knows to try again. Errors other than NetError go on to the caller.
    // The callback changes widgets, so it has to run on the main thread.
    IdUDPServer1 = std::make_unique<DiscoveryListener>(
        this, m_endpoints.replyPort, [this](const DiscoveryDatagram& datagram) {
          IdUDPServer1UDPRead(datagram.bytes, datagram.address);
        });
    return true;
  } catch (const netio::NetError& e) {
    if (!m_listenFailureSaid) {
      m_listenFailureSaid = true;
      report(ListenFailureText(e, m_endpoints.replyPort,
                               QCoreApplication::applicationFilePath().toStdString()));
    }
    return false;
  }
}

void TSearchF::sendRequest() {
  const std::optional<netio::NetError> failure =
      IdUDPClient1.sendRequest(m_endpoints.broadcastAddress, m_endpoints.requestPort);
  if (failure && !m_sendFailureSaid) {
    m_sendFailureSaid = true;
    report(SendFailureText(*failure, m_endpoints.broadcastAddress, m_endpoints.requestPort));
  }
}

// Reads column 0 without a null check, which relies on IdUDPServer1UDPRead filling that cell right
// after it inserts a row.
bool TSearchF::listed(const QString& address) const {
  // Whole addresses: 192.168.1.1 is another server than 192.168.1.10.
  for (int row = 0; row < NextGrid1->rowCount(); ++row)
    if (NextGrid1->item(row, 0)->text() == address)
      return true;
  return false;
}

void TSearchF::report(const std::string& text) {
  // The lambda owns its copy of the text, as the caller's string may be gone when it runs. With
  // this as the context object, Qt drops the call if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this, text = QString::fromStdString(text)] {
    // A dialog closed meanwhile has nothing left to say.
    if (isVisible())
      ui::MessageBox::show(this, text, ui::MessageKind::Warning);
  });
}

void TSearchF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui::CentreOnParent(this);
  // Not a restore that the window system reports: that continues the search.
  if (!event->spontaneous())
    FormShow();
}

void TSearchF::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // The same test as in showEvent keeps FormShow and FormHide paired: if a hide by the window
  // system ended the search, the matching restore would not start it again.
  if (!event->spontaneous())
    FormHide();
}

}  // namespace tarvix::client
