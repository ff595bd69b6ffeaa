#pragma once

#include <QByteArray>
#include <QString>

// The template file "temp". It lives in the program folder when the program can write it there,
// otherwise in the user's private folder (gui/kit/private_folder.h). A program folder under /usr
// (an installed package's) is never written, even by root: the file goes straight to the private
// folder.
//
// Several copies of the program may run from one folder and share the file. Each copy that wrote
// it keeps it open with a shared lock until its end; the end of a run deletes the file only when
// no other copy holds such a lock, so the last copy to end removes it.
class TemplateFile {
public:
    explicit TemplateFile(const QString &programFolder);
    ~TemplateFile();
    TemplateFile(const TemplateFile &) = delete;
    TemplateFile &operator=(const TemplateFile &) = delete;

    // Where the file is read, replaced and deleted: the program folder's "temp" (the private
    // folder's for a program folder under /usr) until a write has put it into the private folder.
    QString path() const { return m_path; }

    // Replaces the file's content with bytes, in the program folder or, when that fails, in the
    // private folder. Raises AppError "Cannot create file ..." (or "Cannot use folder ...") naming
    // the private folder's file when neither can be written; path() then stays where it was.
    void write(const QByteArray &bytes);

    // Whether the resize layout applies: never after a failed write in this run, otherwise while
    // a file (not a folder or anything else) named "temp" is at path().
    bool switchesLayoutOn() const;

    // The end of the run: deletes the file at path() unless another running copy holds it.
    // Failures are silent.
    void remove();

private:
    // Replaces the content of "temp" in folder and keeps it held; the system's errno on failure.
    int writeIn(const QString &folder, const QByteArray &bytes);
    void release();

    QString m_programFolder;
    bool m_systemFolder;
    QString m_path;
    int m_held = -1;
    bool m_writeFailed = false;
};
