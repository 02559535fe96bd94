#include "forms/webview.h"

#include <QCoreApplication>

namespace quorvel {

void prepareWebViewBeforeApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace quorvel
