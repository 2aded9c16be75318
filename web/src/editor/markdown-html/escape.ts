// Escaping for HTML text and attribute values.
export const escapeText = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
export const escapeAttr = (text: string) => escapeText(text).replace(/"/g, "&quot;");
