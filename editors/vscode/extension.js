// Starts `velmor lsp` as the language server of Velmor brain scripts,
// through the language client library (npm install in this folder).
// Without the library the grammar still highlights and nothing is started.
const vscode = require("vscode");

let client;

function activate(context) {
  let LanguageClient;
  try {
    ({ LanguageClient } = require("vscode-languageclient/node"));
  } catch (e) {
    vscode.window.showWarningMessage(
      "Velmor: the language client library is missing (run npm install in the extension's folder); highlighting only.");
    return;
  }
  const config = vscode.workspace.getConfiguration("velmor");
  const args = ["lsp"];
  for (const [name, value] of Object.entries(config.get("facts", {}))) args.push("--fact", `${name}=${value}`);
  const folder = vscode.workspace.workspaceFolders && vscode.workspace.workspaceFolders[0];
  const server = {
    command: config.get("path", "velmor"),
    args,
    // Include and folder names are taken against the server's directory.
    options: folder ? { cwd: folder.uri.fsPath } : {},
  };
  client = new LanguageClient("velmor", "Velmor", server, {
    documentSelector: [{ scheme: "file", language: "velmor" }],
  });
  client.start();
  context.subscriptions.push({ dispose: () => client && client.stop() });
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
