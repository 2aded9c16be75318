// The document page the bridge serves to a browser. Its feature fills it in.
export default function BrowserDocumentLayout() {
  return <div className="lirn-browser-document" />;
}
