// Link destinations that may be followed from rendered notes: the web,
// mail and phone, anchors, relative paths, and our own schemes.
const SAFE_SCHEMES = new Set(["http", "https", "mailto", "tel", "lirn", "asset"]);

export function isSafeHref(url: string): boolean {
  // Browsers drop these before reading the scheme, so must we.
  // eslint-disable-next-line no-control-regex -- stripping control characters is the point
  const cleaned = url.replace(/[\u0000-\u0020\u007f]/g, "");
  const scheme = cleaned.match(/^([a-z][a-z0-9+.-]*):/i);
  if (!scheme) return true;
  return SAFE_SCHEMES.has(scheme[1]!.toLowerCase());
}
