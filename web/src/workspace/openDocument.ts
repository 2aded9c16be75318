// Opening one file from the workspace's own controls goes through the
// document layer's open flow (checks, one tab per file, navigation).
export { openDocument, openDocuments, openDocumentsFromFileDialog } from "../documents/openDocuments";
