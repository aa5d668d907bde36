#pragma once

// The warning shown when a side's extracted text is mostly control or
// private-use characters, so that the comparison may show differences that
// are not there: a title row with an amber warning icon, the explanation with
// the names of the affected files, and one OK button. Only the button closes
// it (no tap outside does).

#include <QDialog>
#include <QString>
#include <QStringList>

namespace kestrany {

class PrimaryButton;

// The part of a path after its last "/" or "\".
QString pdfFileName(const QString& path);

class PdfGarbledTextDialog : public QDialog {
    Q_OBJECT
  public:
    // fileNames: the garbled sides' names, left first.
    PdfGarbledTextDialog(const QStringList& fileNames, QWidget* parent);
    QString title() const { return title_; }
    QString body() const { return body_; }
    PrimaryButton* okButton() const { return ok_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString title_;
    QString body_;
    PrimaryButton* ok_ = nullptr;
};

} // namespace kestrany
