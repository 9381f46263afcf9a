import { Boxes, Brain, Film, HardDrive, Images, Inbox, ListVideo, Mic, ScanEye, WandSparkles } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
  /** Never shown in the sidebar; the page stays reachable by its address. */
  devOnly?: boolean;
}

export interface NavSection {
  title: string;
  items: NavItem[];
}

export const NAV_SECTIONS: readonly NavSection[] = [
  {
    title: '生产流程',
    items: [
      { path: '/console', label: '选题·投料', icon: Inbox },
      { path: '/prep', label: '筹备·定妆', icon: Boxes },
      { path: '/tasks', label: '分镜·出片', icon: ListVideo },
      { path: '/clips', label: '片段·审片', icon: ScanEye },
      { path: '/results', label: '成片·交付', icon: Film },
    ],
  },
  {
    title: '配置',
    items: [
      { path: '/prompts', label: '提示词', icon: WandSparkles, devOnly: true },
      { path: '/library', label: '素材库', icon: Images },
      { path: '/voices', label: '音源库', icon: Mic },
      { path: '/memory', label: '智能体记忆', icon: Brain },
      { path: '/cache', label: '缓存设置', icon: HardDrive },
    ],
  },
];

/** An item is active on its own path and on every path below it. */
export function isNavItemActive(pathname: string, itemPath: string): boolean {
  return pathname === itemPath || pathname.startsWith(`${itemPath}/`);
}
