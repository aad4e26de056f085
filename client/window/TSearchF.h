#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "client/core/LanguageTable.h"
#include "client/net/Discovery.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace tarvix::client {

// The discovery dialog: while it is shown it broadcasts the discovery request at once and
// then every 5 s, and lists each server that answers once, with its address and
// description, in the order of their first answers; Select writes the chosen address into
// the scanner choice's address box, Cancel writes nothing. A listener that cannot take
// its port or a request that cannot be sent is said once per opening, and the search
// keeps trying at every resend. A sizeable tool window without title-bar buttons, centred
// on the main window. Main thread.
// The servers one search lists at most: a network that answers from ever new addresses
// cannot grow the list, or the time each answer takes to be checked, without end.
inline constexpr int kMaxListedServers = 256;

class TSearchF : public QDialog {
  Q_OBJECT

 public:
  explicit TSearchF(DiscoveryEndpoints endpoints = {}, QWidget* parent = nullptr);
  ~TSearchF() override;

  void ApplyTexts(const LanguageTable& language);
  // The box Select writes into: the scanner choice's address box.
  void setAddressBox(QLineEdit* box);

  // Shown: a new search with an empty list. Hidden: the search stops.
  void FormShow();
  void FormHide();
  // One request; while the listener is off, first another try to switch it on.
  void Timer1Timer();
  // One step of the progress bar: 1 to 15, then 1 again.
  void Timer2Timer();
  // One datagram from the listener: a new row for a reply from a server not yet listed,
  // while fewer than kMaxListedServers are.
  void IdUDPServer1UDPRead(const std::string& bytes, const std::string& address);
  // Select: the address of the selected row into the address box, then OK.
  void Button1Click();

  // The port the listener is bound to; 0 while it is off.
  std::uint16_t listenerPort() const;

  // The column headers of the server list.
  QTableWidgetItem* NxTextColumn1() const;  // the IP address
  QTableWidgetItem* NxTextColumn2() const;  // the description

  QTableWidget* NextGrid1 = nullptr;
  QLabel* Label1 = nullptr;
  QProgressBar* QProgressBar1 = nullptr;
  QPushButton* Button1 = nullptr;  // Select
  QPushButton* Button2 = nullptr;  // Cancel
  QTimer* Timer1 = nullptr;        // the resend
  QTimer* Timer2 = nullptr;        // the progress animation

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool switchListenerOn();
  void sendRequest();
  bool listed(const QString& address) const;
  // Shows text after the handler that found the problem has returned, so that no box
  // opens from inside a show event.
  void report(const std::string& text);

  const DiscoveryEndpoints m_endpoints;
  QPointer<QLineEdit> m_addressBox;
  DiscoverySender IdUDPClient1;
  std::unique_ptr<DiscoveryListener> IdUDPServer1;  // null while off
  // Each problem is said once per opening, not at every resend.
  bool m_listenFailureSaid = false;
  bool m_sendFailureSaid = false;
};

}  // namespace tarvix::client
