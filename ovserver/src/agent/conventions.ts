// The fixed message shapes the page builds around the user's own words: the script that
// rides along with the first message of a script conversation, the reference-video
// messages, and the image studio's reference-image marker.

export interface ScriptMessage {
  /** What the user typed above the script. */
  request: string;
  /** The script's full name as the library shows it (with its extension). */
  scriptName: string;
  scriptText: string;
}

const SCRIPT_RE = /^([\s\S]*?)\n\n---\n文案《(.*)》全文如下：\n([\s\S]*)$/;

export function parseScriptMessage(text: string): ScriptMessage | null {
  const m = SCRIPT_RE.exec(text);
  if (!m) return null;
  return { request: m[1]!.trim(), scriptName: m[2]!, scriptText: m[3]!.trim() };
}

const VIDEO_ID_RE = /\[参考视频素材id:\s*([^\]\s]+)\s*\]/;
const VIDEO_NAME_RE = /我上传了参考视频《(.*?)》。/;

export function parseReferenceVideo(text: string): { assetId: string; name: string } | null {
  const m = VIDEO_ID_RE.exec(text);
  if (!m) return null;
  return { assetId: m[1]!, name: VIDEO_NAME_RE.exec(text)?.[1] ?? '' };
}

const UPLOAD_FAILED_RE = /参考视频《(.*)》上传失败：([\s\S]*?)。请帮我看看怎么办。/;

export function parseUploadFailure(text: string): { fileName: string; reason: string } | null {
  const m = UPLOAD_FAILED_RE.exec(text);
  return m ? { fileName: m[1]!, reason: m[2]!.trim() } : null;
}

const REFERENCE_IMAGES_RE = /\[参考图:\s*([^\]]+)\]/;

/** The studio's "[参考图: a | b]" marker: first match only, empty pieces dropped. */
export function parseReferenceImages(text: string): { body: string; refs: string[] } {
  const m = REFERENCE_IMAGES_RE.exec(text);
  if (!m) return { body: text.trim(), refs: [] };
  const refs = m[1]!
    .split('|')
    .map((s) => s.trim())
    .filter(Boolean);
  return { body: text.replace(m[0], '').trim(), refs };
}

/** Script names lose their text-file extension on screen, so they do here too. */
export function displayName(name: string): string {
  return name.replace(/\.(txt|md|text)$/i, '');
}
