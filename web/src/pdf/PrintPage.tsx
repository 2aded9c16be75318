// The print window's page. The PDF export feature fills it in; it takes
// part in no quit handshake.
export default function PrintPage() {
  return <div className="lirn-print-page" />;
}
