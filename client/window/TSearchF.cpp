#include "client/window/TSearchF.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "platform/ui/WindowPlacement.h"

namespace tarvix::client {

namespace {
// The progress bar counts 1 to this and starts again.
constexpr int kSearchProgressMaximum = 15;
}  // namespace

TSearchF::TSearchF(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("SearchF");
  setModal(true);
  // The design's outer 392 x 204 less the frame of a tool window.
  resize(384, 177);

  NextGrid1 = new QTableWidget(0, 2, this);
  NextGrid1->setObjectName("NextGrid1");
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
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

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

QTableWidgetItem* TSearchF::NxTextColumn1() const {
  return NextGrid1->horizontalHeaderItem(0);
}

QTableWidgetItem* TSearchF::NxTextColumn2() const {
  return NextGrid1->horizontalHeaderItem(1);
}

void TSearchF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui::CentreOnParent(this);
}

}  // namespace tarvix::client
